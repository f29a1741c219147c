// Jeep templates (Resources/Cars/carJeepNPrefab.json): body, wheels, camera anchors and effects from
// the mesh generator's sidecar, handling from the hand-written tuning table, checked as it is read.
#include <algorithm>
#include <array>
#include <filesystem>

#include "scenegen/scenegen.h"

namespace rb::scenegen {

namespace {

// ---------------------------------------------------------------------------------------------
// [Tuning] the jeep's entry of assets/vehicles/jeeps.json, read into the controller's fields
// ---------------------------------------------------------------------------------------------

Json frictionCurve(const Input& group, const std::string& key) {
    // The list must hold exactly five numbers, since v[0] to v[4] are indexed below without
    // further checks. Their order is the order of the fields written at the end: [0.4, 1, 0.8,
    // 0.5, 1] means a peak of 1 at slip 0.4, falling to 0.5 at slip 0.8, with stiffness 1.
    const std::vector<float> v = group.numbers(key, 5, 5);
    // The comparison is strict, so equal slips are refused as well. Testing v[0] alone for being
    // positive is enough, because v[2] must be larger still.
    if (v[0] <= 0 || v[2] <= v[0]) {
        group[key].fail("needs 0 < extremumSlip < asymptoteSlip");
    }
    if (v[1] <= 0 || v[3] <= 0 || v[4] <= 0) {
        group[key].fail("needs positive values and stiffness");
    }
    Json c = Json::object();
    c["extremumSlip"] = num(v[0]);
    c["extremumValue"] = num(v[1]);
    c["asymptoteSlip"] = num(v[2]);
    c["asymptoteValue"] = num(v[3]);
    c["stiffness"] = num(v[4]);
    return c;
}

// One set of wheel settings shared by all four wheels. The Json members are finished objects that
// are copied into each WheelCollider as they are. targetPosition is a fraction of the suspension
// travel, kept as a plain number beside its copy in spring because the builder also needs it to
// work out the wheel height.
struct WheelTuning {
    Json spring, forward, sideways, rearSideways;
    float mass = 0, dampingRate = 0, forceAppPointDistance = 0, targetPosition = 0.5f;
};

// The controller's tuning fields, in the order the controller declares them.
Json controllerTuning(const Input& t) {
    // buildVehicleTemplate copies every key of this object onto the VehicleController component,
    // so each key must be spelled as the controller's field. The body's drag and angularDrag are
    // not read here: they belong to the Rigidbody and are fetched where that is built.
    Json c = Json::object();
    const Input body = t["body"];
    c["airDrag"] = num(body.number("airDrag", 0, 10));
    c["rollingResistance"] = num(body.number("rollingResistance", 0, 0.2f));
    c["antiRoll"] = num(body.number("antiRoll", 0, 100000));

    const Input engine = t["engine"];
    const Input curve = engine["torqueCurve"];
    if (curve.size() < 2) {
        curve.fail("needs at least two [rpm, N m] points");
    }
    Json points = Json::array();
    // Starting from zero makes the rising test cover the first point too, so a curve that begins
    // at [0, 100] is refused.
    float lastRpm = 0;
    for (size_t i = 0; i < curve.size(); ++i) {
        const Input p = curve.at(i);
        if (p.size() != 2) {
            p.fail("is not [rpm, N m]");
        }
        const float rpm = p.at(0).number(), torque = p.at(1).number();
        // Equal speeds fail as well as falling ones: after a point at 2000 rpm the next must lie
        // above 2000.
        if (rpm <= lastRpm) {
            p.fail("rpm must rise along the curve");
        }
        if (torque <= 0) {
            p.fail("torque must be positive");
        }
        lastRpm = rpm;
        points.push_back(Json::array({num(rpm), num(torque)}));
    }
    c["torqueCurve"] = points;
    const float idle = engine.number("idleRPM", 300, 3000);
    const float maxRpm = engine.number("maxRPM", 1000, 12000);
    const float launch = engine.number("launchRPM", 0, 12000);
    // The separate ranges overlap, so idle 3000 with a maximum of 1000 would pass each of them;
    // only this joint test catches it. For example 800 < 2500 < 5500 passes, while a launch speed
    // equal to idle does not.
    if (!(idle < launch && launch < maxRpm)) {
        engine.fail("needs idleRPM < launchRPM < maxRPM");
    }
    c["idleRPM"] = num(idle);
    c["maxRPM"] = num(maxRpm);
    c["launchRPM"] = num(launch);
    c["engineBraking"] = num(engine.number("engineBraking", 0, 1000));
    c["drivetrainEfficiency"] = num(engine.number("drivetrainEfficiency", 0.3f, 1));

    const Input box = t["gearbox"];
    const std::vector<float> gears = box.numbers("gearRatios", 1, 10);
    for (size_t i = 0; i < gears.size(); ++i) {
        // Ratios must fall strictly: [3.5, 2.1, 1.4] passes, [3.5, 2.1, 2.1] stops at the third
        // gear. The i > 0 test comes first so that first gear is never compared with an entry
        // before the list.
        if (gears[i] <= 0 || (i > 0 && gears[i] >= gears[i - 1])) {
            box["gearRatios"].fail("must be positive and fall from first gear to top gear");
        }
    }
    Json ratios = Json::array();
    for (float g : gears) {
        ratios.push_back(num(g));
    }
    c["gearRatios"] = ratios;
    c["reverseRatio"] = num(box.number("reverseRatio", 0.5f, 10));
    c["finalDrive"] = num(box.number("finalDrive", 0.5f, 10));
    const float up = box.number("shiftUpRPM", 0, 12000), down = box.number("shiftDownRPM", 0, 12000);
    // This needs idle and maxRpm from the engine section, so the gearbox is read after it.
    // Shifting up exactly at maxRPM is allowed, but the shift-down speed must lie strictly between
    // idle and the shift-up speed.
    if (!(idle < down && down < up && up <= maxRpm)) {
        box.fail("needs idleRPM < shiftDownRPM < shiftUpRPM <= maxRPM");
    }
    c["shiftUpRPM"] = num(up);
    c["shiftDownRPM"] = num(down);
    c["shiftTime"] = num(box.number("shiftTime", 0, 2));
    c["diffLock"] = num(box.number("diffLock", 0, 1));

    const Input steer = t["steering"];
    const float maxSteer = steer.number("maxSteerAngle", 5, 60), minSteer = steer.number("minSteerAngle", 1, 60);
    // Equal angles are accepted, which gives the same steering limit at both ends.
    if (minSteer > maxSteer) {
        steer.fail("needs minSteerAngle <= maxSteerAngle");
    }
    c["maxSteerAngle"] = num(maxSteer);
    c["minSteerAngle"] = num(minSteer);
    c["steerFadeSpeed"] = num(steer.number("steerFadeSpeed", 10, 400));
    c["steerRate"] = num(steer.number("steerRate", 10, 1000));

    const Input brakes = t["brakes"];
    c["brakeTorque"] = num(brakes.number("brakeTorque", 100, 20000));
    c["handbrakeTorque"] = num(brakes.number("handbrakeTorque", 100, 20000));
    c["holdBrakeTorque"] = num(brakes.number("holdBrakeTorque", 0, 20000));
    return c;
}

WheelTuning wheelTuning(const Input& t) {
    WheelTuning w;
    const Input s = t["suspension"];
    w.targetPosition = s.number("targetPosition", 0, 1);
    w.spring = Json::object();
    w.spring["spring"] = num(s.number("spring", 1000, 500000));
    w.spring["damper"] = num(s.number("damper", 0, 100000));
    w.spring["targetPosition"] = num(w.targetPosition);
    w.forceAppPointDistance = s.number("forceAppPointDistance", 0, 1);
    const Input wheels = t["wheels"];
    w.mass = wheels.number("mass", 1, 200);
    w.dampingRate = wheels.number("dampingRate", 0, 10);
    w.forward = frictionCurve(wheels, "forwardFriction");
    w.sideways = frictionCurve(wheels, "sidewaysFriction");
    // Rolling grip is shared by all wheels, but sideways grip has two curves; the builder picks
    // one per wheel by whether it steers.
    w.rearSideways = frictionCurve(wheels, "rearSidewaysFriction");
    return w;
}

// ---------------------------------------------------------------------------------------------
// [Parts]
// ---------------------------------------------------------------------------------------------

Json particle(const std::string& texture, bool additive) {
    Json p = component("ParticleSystem");
    p["texture"] = texture;
    p["additive"] = additive;
    // Particles live in world space, so those already emitted stay behind as the car drives on
    // instead of moving with it.
    p["simulationSpace"] = "World";
    p["shape"] = "Cone";
    return p;
}

// Flames licking up out of the engine bay.
Json fireNode(glm::vec3 at) {
    Json n = node("Fire");
    n["layer"] = "Car";
    // The node starts switched off. CarControl on the root refers to it by the name "Fire", so a
    // rename has to be made in both places.
    n["active"] = false;
    n["position"] = vec(at);
    n["euler"] = vec(glm::vec3(270, 0, 0)); // the cone opens along forward: point it up
    Json p = particle("Textures/particle_fire", true);
    p["emissionRate"] = 45;
    p["maxParticles"] = 140;
    p["startLifetime"] = vec(glm::vec2(0.35f, 0.8f));
    p["startSpeed"] = vec(glm::vec2(1.5f, 3.2f));
    p["startSize"] = vec(glm::vec2(0.45f, 0.9f));
    p["endSize"] = 0.35;
    p["startColor"] = vec(glm::vec4(1, 0.85f, 0.55f, 1));
    p["endColor"] = vec(glm::vec4(1, 0.3f, 0.08f, 0));
    p["radius"] = 0.35;
    p["angle"] = 14;
    // Negative gravity makes the flames accelerate upwards as they burn out.
    p["gravityModifier"] = -0.15;
    addComponent(n, p);
    return n;
}

// Dark smoke pouring from the bonnet and drifting up and away.
Json smokeNode(glm::vec3 at) {
    Json n = node("Smoke");
    n["layer"] = "Car";
    // Off at the start like the fire, and found by CarControl under the name "Smoke".
    n["active"] = false;
    n["position"] = vec(at);
    n["euler"] = vec(glm::vec3(270, 0, 0));
    Json p = particle("Textures/particle_smoke", false);
    p["emissionRate"] = 16;
    p["maxParticles"] = 120;
    p["startLifetime"] = vec(glm::vec2(2.2f, 3.6f));
    p["startSpeed"] = vec(glm::vec2(0.9f, 1.8f));
    p["startSize"] = vec(glm::vec2(0.5f, 1.0f));
    p["endSize"] = 4;
    p["startColor"] = vec(glm::vec4(0.22f, 0.22f, 0.22f, 0.75f));
    p["endColor"] = vec(glm::vec4(0.45f, 0.45f, 0.45f, 0));
    p["radius"] = 0.3;
    p["angle"] = 18;
    p["gravityModifier"] = -0.04;
    p["drag"] = 0.35;
    addComponent(n, p);
    return n;
}

const std::array<const char*, 4> kWheelOrder = {"FL", "FR", "RL", "RR"}; // pairs share an axle

} // namespace

Json mapMarker(float height, float scale, const std::string& material) {
    Json marker = node("MapMarker");
    marker["layer"] = "Minimap";
    marker["position"] = vec(glm::vec3(0, height, 0));
    marker["scale"] = scale;
    Json mf = component("MeshFilter");
    mf["mesh"] = "Meshes/compass_arrow";
    addComponent(marker, mf);
    Json mr = component("MeshRenderer");
    mr["materials"] = Json::array({material});
    // The arrow floats above the vehicle, and without this it could throw a shadow of its own onto
    // the scene.
    mr["castShadows"] = false;
    addComponent(marker, mr);
    return marker;
}

Json buildJeepTemplate(int number, Content& content, Materials& materials, const Input& tuning) {
    // Jeep numbers count from 1 and car indices from 0, so number 3 becomes "carJeep3" with index
    // 2.
    return buildVehicleTemplate("carJeep" + std::to_string(number), number - 1, content, materials, tuning, "assets/vehicles/jeeps.json");
}

// Checks the sidecar and tuning, then builds the root's components, then its children, and finally
// the extras. Components and nodes are tied together by name: the controller stores strings such
// as "WheelFL" and "ModelFL" before those nodes exist, so the loops further down must produce
// exactly the same names. Bad sidecar data ends the build with an InputError that names the file.
Json buildVehicleTemplate(const std::string& name, int carIndex, Content& content, Materials& materials, const Input& tuning,
                          const std::string& tuningFile) {
    const std::string sidecarFile = "Meshes/" + name + ".json";
    const formats::VehicleSidecar& car = content.sidecar(sidecarFile);
    const std::string where = content.generated(sidecarFile);
    // Catches a sidecar that was copied or renamed without its name field being changed to match.
    if (car.name != name) {
        throw InputError(where + ": name is '" + car.name + "', expected '" + name + "'");
    }
    if (car.mass <= 0 || car.wheelRadius <= 0 || car.suspensionTravel <= 0) {
        throw InputError(where + ": mass, wheelRadius and suspensionTravel must be positive");
    }
    const std::string bodyMesh = assetPath(car.bodyMesh), wheelMesh = assetPath(car.wheelMesh);
    // Both tuning readers run before the paint material is registered and before any node is made,
    // so a bad tuning entry stops the build early.
    const Json controller = controllerTuning(tuning);
    const WheelTuning wheel = wheelTuning(tuning);

    // The paint is the jeep's own material so its colour can differ from every other jeep's.
    const glm::vec3 paint = car.paintColor;
    Json paintProps = Json::object();
    paintProps["_Color"] = vec(glm::vec4(paint, 1));
    // The second colour is the paint at 35% brightness: a channel of 0.8 becomes 0.28. Alpha stays
    // at 1 because only the three colour channels are scaled.
    paintProps["_BackColor"] = vec(glm::vec4(paint * 0.35f, 1));
    paintProps["_MainTex"] = assetPath(car.paintTexture);
    paintProps["_Reflection"] = 0.55;
    paintProps["_Glossiness"] = 0.7;
    // The vehicle's name is part of the material's name, which keeps one vehicle's paint apart
    // from another's. The returned reference is used for the body's "paint" slot and again for the
    // jeep paint step at the end.
    const std::string paintMaterial = materials.add(name + "_paint", "Shaders/reflective_paint", paintProps);

    Json root = node(name);
    root["comment"] = "Generated by rb_scenegen from " + sidecarFile + " and " + tuningFile + ": edit those, not this file.";
    root["tag"] = "Player";
    root["layer"] = "Car";

    // The body's shape puts its centre of mass high; a driven jeep carries its weight lower (engine,
    // axles, frame), which keeps it on its wheels across the landscape's side slopes.
    glm::vec3 centreOfMass = car.centreOfMass;
    // This only ever lowers the centre. With a wheel radius of 0.4 the cap is 0.6, so a centre at
    // 0.9 drops to 0.6 and one at 0.5 is left alone.
    centreOfMass.y = std::min(centreOfMass.y, car.wheelRadius + 0.2f);

    Json body = component("Rigidbody");
    body["mass"] = num(car.mass);
    body["drag"] = num(tuning["body"].number("drag", 0, 5));
    body["angularDrag"] = num(tuning["body"].number("angularDrag", 0, 5));
    body["centerOfMass"] = vec(centreOfMass);
    body["interpolation"] = "interpolate";
    addComponent(root, body);

    // This box may be temporary: when the vehicle has a damage list, addJeepExtras replaces the
    // first BoxCollider on the root with a mesh shell. It therefore has to be on the root before
    // that call.
    Json box = component("BoxCollider");
    box["center"] = vec(car.collisionCentre);
    box["size"] = vec(car.collisionSize);
    addComponent(root, box);

    // Wheels in axle order; a jeep missing one of the four is a broken sidecar.
    std::vector<const formats::VehicleWheel*> wheels;
    for (const char* w : kWheelOrder) {
        const formats::VehicleWheel* found = car.wheel(w);
        if (!found) {
            throw InputError(where + ": wheels has no \"" + std::string(w) + "\" wheel");
        }
        // These pointers lead into the sidecar cached by content, so they must not outlive it.
        // Their order fixes the order of every wheel list below.
        wheels.push_back(found);
    }
    // All four names have been found by now, so a different count means extra entries: a fifth
    // wheel called "Spare" gives 5 against 4 and is refused.
    if (car.wheels.size() != wheels.size()) {
        throw InputError(where + ": wheels holds " + std::to_string(car.wheels.size()) + " wheels, a jeep has FL, FR, RL and RR");
    }

    Json vc = component("VehicleController");
    Json colliders = Json::array(), models = Json::array(), driven = Json::array(), steered = Json::array(), handbrake = Json::array();
    for (const formats::VehicleWheel* w : wheels) {
        // Colliders and models are appended in the same pass, so entry i of both lists describes
        // the same wheel.
        colliders.push_back("Wheel" + w->name);
        models.push_back("Model" + w->name);
        if (w->driven) {
            driven.push_back("Wheel" + w->name);
        }
        if (w->steered) {
            steered.push_back("Wheel" + w->name);
        } else {
            // The handbrake acts on every wheel that does not steer. With FL and FR steered, the
            // list is WheelRL and WheelRR.
            handbrake.push_back("Wheel" + w->name);
        }
    }
    if (driven.empty() || steered.empty()) {
        throw InputError(where + ": wheels: a jeep needs driven and steered wheels");
    }
    vc["wheels"] = colliders;
    vc["wheelModels"] = models;
    vc["driveWheels"] = driven;
    vc["steerWheels"] = steered;
    vc["handbrakeWheels"] = handbrake;
    // The same lowered centre goes to the Rigidbody and the controller; change both together or
    // they will disagree.
    vc["centerOfMass"] = vec(centreOfMass);
    // The checked tuning is merged in after the wheel lists, so a tuning key with the same name as
    // an earlier field would overwrite it.
    for (auto it = controller.begin(); it != controller.end(); ++it) {
        vc[it.key()] = *it;
    }
    // This entry does not last: addJeepExtras leads to addVehicleDamage, which empties the list
    // once CarDamageCharp takes over the dents.
    vc["damageMeshes"] = Json::array({"Body"});
    addComponent(root, vc);

    Json carControl = component("CarControl");
    carControl["carIndex"] = carIndex;
    carControl["fire"] = "Fire";
    carControl["smoke"] = "Smoke";
    addComponent(root, carControl);

    Json setup = component("CameraSetup");
    setup["distance"] = 7;
    setup["height"] = 1.8;
    addComponent(root, setup);

    // -- children --
    Json bodyNode = node("Body");
    bodyNode["layer"] = "Car";
    Json filter = component("MeshFilter");
    filter["mesh"] = bodyMesh;
    // The coarse body from 25 m on (and as the shadow's caster); a dented body draws its own mesh.
    addStandIns(filter, bodyMesh, content, {25});
    addComponent(bodyNode, filter);
    Json renderer = component("MeshRenderer");
    // The "paint" slot gets this vehicle's own material, while "glass" uses one that is shared
    // between vehicles.
    renderer["materials"] = materials.forMesh(bodyMesh, content.mesh(bodyMesh), {{"paint", paintMaterial}, {"glass", "Materials/car_glass"}});
    addComponent(bodyNode, renderer);
    addChild(root, bodyNode);

    // The hub rests at the sidecar's wheel centre once the spring carries the car: the wheel object
    // sits the resting share of the travel above it.
    const float restLift = car.suspensionTravel * wheel.targetPosition;
    for (const formats::VehicleWheel* w : wheels) {
        Json n = node("Wheel" + w->name);
        n["layer"] = "Car";
        n["position"] = vec(w->centre + glm::vec3(0, restLift, 0));
        Json wc = component("WheelCollider");
        wc["radius"] = num(car.wheelRadius);
        wc["mass"] = num(wheel.mass);
        wc["suspensionDistance"] = num(car.suspensionTravel);
        wc["forceAppPointDistance"] = num(wheel.forceAppPointDistance);
        wc["wheelDampingRate"] = num(wheel.dampingRate);
        wc["suspensionSpring"] = wheel.spring;
        wc["forwardFriction"] = wheel.forward;
        // The choice follows the steered flag and not the wheel's name, so a rear wheel that
        // steers gets the same curve as the front ones.
        wc["sidewaysFriction"] = w->steered ? wheel.sideways : wheel.rearSideways;
        addComponent(n, wc);
        addChild(root, n);
    }
    // Visual wheels: the controller puts each pivot on its collider's pose every frame; the tyre
    // inside is turned round on the left so its outer face looks out.
    const Json wheelMaterials = materials.forMesh(wheelMesh, content.mesh(wheelMesh));
    for (const formats::VehicleWheel* w : wheels) {
        Json pivot = node("Model" + w->name);
        pivot["layer"] = "Car";
        pivot["position"] = vec(w->centre);
        Json tyre = node("Tyre");
        tyre["layer"] = "Car";
        // Negative x is the left side. The half turn sits on the inner node because a rotation on
        // the pivot would be lost when the controller sets its pose.
        if (w->centre.x < 0) {
            tyre["euler"] = vec(glm::vec3(0, 180, 0));
        }
        Json tf = component("MeshFilter");
        tf["mesh"] = wheelMesh;
        // Tread lugs and wheel nuts are lost in a few pixels: from 9 m on the plain wheel, from
        // 40 m on plain rings.
        addStandIns(tf, wheelMesh, content, {9, 40});
        addComponent(tyre, tf);
        Json tr = component("MeshRenderer");
        tr["materials"] = wheelMaterials;
        addComponent(tyre, tr);
        addChild(pivot, tyre);
        addChild(root, pivot);
    }

    // All three anchors are required. The node takes the anchor's name unchanged, along with its
    // position and angles from the sidecar.
    for (const char* anchor : {"Main_Camera_OnBoard", "Main_Camera_WheelRL", "Main_Camera_Bottom_Right"}) {
        auto it = car.anchors.find(anchor);
        if (it == car.anchors.end()) {
            throw InputError(where + ": anchors." + anchor + " is missing");
        }
        Json n = node(anchor);
        n["layer"] = "Car";
        n["position"] = vec(it->second.position);
        n["euler"] = vec(it->second.euler);
        addChild(root, n);
    }

    addChild(root, fireNode(car.fireEmitter));
    addChild(root, smokeNode(car.smokeEmitter));

    // The marker hangs one unit above the top of the collision box: a centre at 0.9 and a height
    // of 1.6 give 0.9 + 0.8 + 1 = 2.7.
    addChild(root, mapMarker(car.collisionCentre.y + car.collisionSize.y * 0.5f + 1.0f, 10, "Materials/map_marker"));
    // This has to follow the root components, because it searches the root for the collider to
    // replace and for the VehicleController to adjust. It also adds the damage component, tow ball
    // and mud sprays.
    addJeepExtras(root, name, content, materials);
    // The stored paint and the reflection belong to the player's own jeeps, not to a lent vehicle.
    if (name.rfind("carJeep", 0) == 0) {
        // Adding 1 turns the index back into the jeep's number, so index 2 is passed on as 3.
        addJeepPaintAndReflection(root, carIndex + 1, paintMaterial, paint, car.collisionCentre);
    }
    return root;
}

} // namespace rb::scenegen
