//@shader Reflective Glass
// Car windows: a dark tinted pane that mirrors the sharp reflection cube map "_Cube" more and more
// towards grazing angles, plus the sun's glint.
//@property _Color color 0.6 0.68 0.76 1
//@property _Glossiness float 0.9
//@property _Reflection float 0.6
//@pass
//@vertex
out vec3 v_normal;
out vec4 v_color;
out vec3 v_world;
out float v_fog;
out vec4 v_shadow;
void main() {
    vec4 w = rb_Model * vec4(a_position, 1.0);
    v_world = w.xyz;
    v_normal = rb_NormalMatrix * a_normal;
    v_color = a_color;
    v_fog = rb_fogFactor(w.xyz);
    v_shadow = rb_shadowCoord(w.xyz);
    gl_Position = rb_ViewProj * w;
}
//@fragment
in vec3 v_normal;
in vec4 v_color;
in vec3 v_world;
in float v_fog;
in vec4 v_shadow;
uniform vec4 _Color;
uniform float _Glossiness;
uniform float _Reflection;
uniform samplerCube _Cube;
void main() {
    vec3 n = normalize(v_normal);
    vec3 v = normalize(rb_CameraPos - v_world);
    float facing = clamp(abs(dot(n, v)), 0.0, 1.0);
    vec3 tint = _Color.rgb * v_color.rgb;
    vec3 c = tint * 0.35 * rb_diffuse(n, v_world, v_shadow);
    vec3 env = texture(_Cube, reflect(-v, n)).rgb;
    float fresnel = clamp(_Reflection * (0.25 + 0.75 * pow(1.0 - facing, 3.0)), 0.0, 1.0);
    c = mix(c, env, fresnel);
    c += rb_SunColor * (_Glossiness * rb_specular(n, v_world, 160.0));
    fragColor = vec4(rb_applyFog(c, v_fog), 1.0);
}
