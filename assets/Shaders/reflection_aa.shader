//@shader Reflection Anti-aliasing
// Smooths the stair-steps of a reflection face before it is written into the cube map: where the
// luminance changes sharply across a pixel, it is blended with its neighbours along the edge.
//@noshadow
//@property _MainTex texture white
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
uniform vec4 _MainTex_TexelSize;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 t = _MainTex_TexelSize.xy;
    vec4 c = texture(_MainTex, v_uv);
    vec3 n = texture(_MainTex, v_uv + vec2(0.0, t.y)).rgb;
    vec3 s = texture(_MainTex, v_uv - vec2(0.0, t.y)).rgb;
    vec3 e = texture(_MainTex, v_uv + vec2(t.x, 0.0)).rgb;
    vec3 w = texture(_MainTex, v_uv - vec2(t.x, 0.0)).rgb;
    float lc = luma(c.rgb);
    float ln = luma(n), ls = luma(s), le = luma(e), lw = luma(w);
    float range = max(max(max(ln, ls), max(le, lw)), lc) - min(min(min(ln, ls), min(le, lw)), lc);
    if (range < max(0.05, lc * 0.125)) { fragColor = c; return; }
    // Blend across the edge: a horizontal edge mixes north and south, a vertical one east and west.
    bool horizontal = abs(ln + ls - 2.0 * lc) >= abs(le + lw - 2.0 * lc);
    vec3 across = horizontal ? (n + s) * 0.5 : (e + w) * 0.5;
    float k = clamp(range * 2.0, 0.0, 0.5);
    fragColor = vec4(mix(c.rgb, across, k), c.a);
}
