//@shader Reflection Blur
// The reflection's separable blur, along "_BlurAxis" (1 0 across, 0 1 down), "blurSize" apart in uv:
// one program for both directions. Nine Gaussian taps read as five bilinear fetches. The blurred
// cube face is cut from the middle of each face's square, so the passes are drawn only over the
// part of it the passes after them read; the image may hold several faces' squares side by side.
//@noshadow
//@property _MainTex texture white
//@property blurSize float 0.0065
//@property _BlurAxis vector 1 0 0 0
//@pass zwrite=off ztest=off cull=off
//@vertex
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = rb_MVP * vec4(a_position, 1.0);
}
//@fragment
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform float blurSize;
uniform vec4 _BlurAxis;
void main() {
    vec2 d1 = _BlurAxis.xy * (1.3846 * blurSize), d2 = _BlurAxis.xy * (3.2308 * blurSize);
    fragColor = texture(_MainTex, v_uv) * 0.2270 + (texture(_MainTex, v_uv + d1) + texture(_MainTex, v_uv - d1)) * 0.3162 +
                (texture(_MainTex, v_uv + d2) + texture(_MainTex, v_uv - d2)) * 0.0703;
}
