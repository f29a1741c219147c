// Fields and handlers of the visual effect components, as scene files and the console see them.
#include "effects/effects_types.h"

#include "effects/ChangeColors.h"
#include "effects/CubemapController.h"
#include "effects/reflectionQuality.h"
#include "platform/registry.h"

namespace rb {

// Tells the type registry about four effect components, so that scene files and the console can
// reach their members by name. Each block adds one type under a string, then chains entries that
// tie a name to a member pointer, a getter and setter pair, a getter alone or a handler method.
// The strings are the outside names of the members, so renaming a C++ member leaves existing
// scenes working as long as its string stays.
void registerEffectTypes(TypeRegistry& r) {
    using C = CubemapController;
    // The refresh rate passes through a getter and setter because the registry sees it as an int
    // while the member is an enum: 2 stands for Medium and 4 for Fast. The last four entries are
    // run-time state without a setter; "running" is worked out from whether the cube map exists.
    r.add<C>("CubemapController")
        .field("stopUpdate", &C::stopUpdate)
        .field("cubemapSize", &C::cubemapSize)
        .property<int>(
            "refreshRate", [](const C& c) { return static_cast<int>(c.refreshRate); },
            [](C& c, int v) { c.refreshRate = static_cast<C::RefreshRate>(v); })
        .field("farClip", &C::farClip)
        .field("nearClip", &C::nearClip)
        .field("renderingPath", &C::renderingPath)
        .field("colorSpace", &C::colorSpace)
        .field("cullingMask", &C::cullingMask)
        .field("shadowed", &C::shadowed)
        .field("blankCubemap", &C::blankCubemap)
        .field("antialiasingShader", &C::antialiasingShader)
        .field("encodeShader", &C::encodeShader)
        .field("cubeShader", &C::cubeShader)
        .field("quadShader", &C::quadShader)
        .field("blurShader", &C::blurShader)
        .field("shadowShader", &C::shadowShader)
        .field("blurTextureSize", &C::blurTextureSize)
        .field("blurHalfFloat", &C::blurHalfFloat)
        .field("blurIterations", &C::blurIterations)
        .field("objectDistance", &C::objectDistance)
        .readOnly<int>("faceToRender", [](const C& c) { return c.faceToRender; })
        .readOnly<int>("encodeMatPass", [](const C& c) { return c.encodeMatPass; })
        .readOnly<int>("facesRendered", [](const C& c) { return c.facesRendered; })
        .readOnly<bool>("running", [](const C& c) { return c.running(); });
    // The component reads these three when the quality level changes or at its start, so a value
    // set from the console in between shows its effect at the next level change.
    r.add<reflectionQuality>("reflectionQuality")
        .field("firstLevel", &reflectionQuality::firstLevel)
        .field("slowRate", &reflectionQuality::slowRate)
        .field("fastRate", &reflectionQuality::fastRate);
    using F = CubemapFace;
    // Only data is listed: onPostRender is a virtual override that receives the camera, not a
    // handler called by name.
    r.add<F>("CubemapFace")
        .field("matCube", &F::matCube)
        .field("matQuad", &F::matQuad)
        .field("renderQuad", &F::renderQuad)
        .field("renderBlurQuad", &F::renderBlurQuad)
        .field("cube", &F::cube)
        .field("offset", &F::offset);
    using P = ChangeColors;
    // The handler strings are what a button's onClick entry names, next to the component's type
    // name, so they must stay in step with the scenes that use them.
    r.add<P>("ChangeColors")
        .field("orbitCam", &P::orbitCam)
        .field("illumMat", &P::illumMat)
        .field("illumMat2", &P::illumMat2)
        .field("min", &P::min)
        .field("max", &P::max)
        .field("defColor", &P::defColor)
        .field("color1", &P::color1)
        .field("color2", &P::color2)
        .field("color3", &P::color3)
        .field("color4", &P::color4)
        .field("color5", &P::color5)
        .field("color6", &P::color6)
        .field("carpaint", &P::carpaint)
        .field("paint1", &P::paint1)
        .field("paint2", &P::paint2)
        .field("paint3", &P::paint3)
        .field("front1", &P::front1)
        .field("back1", &P::back1)
        .field("front2", &P::front2)
        .field("back2", &P::back2)
        .field("front3", &P::front3)
        .field("back3", &P::back3)
        .field("front4", &P::front4)
        .field("back4", &P::back4)
        .field("front5", &P::front5)
        .field("back5", &P::back5)
        .field("front6", &P::front6)
        .field("back6", &P::back6)
        .field("lerpColors", &P::lerpColors)
        .field("illumAmountText", &P::illumAmountText)
        .field("illumColorText", &P::illumColorText)
        .field("paintText", &P::paintText)
        .field("helpText", &P::helpText)
        .field("cyclingText", &P::cyclingText)
        .readOnly<float>("curIllum", [](const P& c) { return c.curIllum; })
        .field("colorPaint", &P::colorPaint)
        .field("backcolorPaint", &P::backcolorPaint)
        .handler("OnIllumClick", &P::OnIllumClick)
        .handler("OnIllumColorClick", &P::OnIllumColorClick)
        .handler("OnPaintClick", &P::OnPaintClick);
}

} // namespace rb
