//@shader Reflective Paint
// Two-tone car paint (the front colour facing the viewer, the back colour at grazing angles) with
// a sun highlight and the blurred reflection cube map "_CubeBlurHDR", whose colours are packed as
// rgb x alpha x 6 so the sky can be brighter than white. Without live reflections the same global
// holds a fixed sky.
//@property _Color color 0.8 0.1 0.1 1
//@property _BackColor color 0.2 0.02 0.05 1
//@property _MainTex texture white
//@property _Reflection float 0.35
//@property _Glossiness float 0.7
//@pass
//@vertex
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
out vec3 v_world;
out float v_fog;
out vec4 v_shadow;
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    v_world = w.xyz;
    v_normal = rb_NormalMatrix * a_normal;
    v_uv = a_uv;
    v_color = a_color;
    v_fog = rb_fogFactor(w.xyz);
    v_shadow = rb_shadowCoord(w.xyz);
    gl_Position = rb_ViewProj * w;
}
//@fragment
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
in vec3 v_world;
in float v_fog;
in vec4 v_shadow;
uniform vec4 _Color;
uniform vec4 _BackColor;
uniform sampler2D _MainTex;
uniform float _Reflection;
uniform float _Glossiness;
uniform samplerCube _CubeBlurHDR;
void main() {
    vec3 n = normalize(v_normal);
    vec3 v = normalize(rb_CameraPos - v_world);
    float facing = clamp(dot(n, v), 0.0, 1.0);
    vec3 paint = mix(_BackColor.rgb, _Color.rgb, facing * facing);
    vec4 tex = texture(_MainTex, v_uv) * v_color;
    vec3 c = paint * tex.rgb * rb_diffuse(n, v_world, v_shadow);
    c += rb_SunColor * (_Glossiness * rb_specular(n, v_world, 90.0));
    vec4 rgbm = texture(_CubeBlurHDR, reflect(-v, n));
    vec3 env = rgbm.rgb * rgbm.a * 6.0;
    float fresnel = clamp(_Reflection * (0.5 + 0.5 * pow(1.0 - facing, 2.0)), 0.0, 1.0);
    c = mix(c, env, fresnel * 0.7) + env * (fresnel * 0.3);
    fragColor = vec4(rb_applyFog(c, v_fog), 1.0);
}
