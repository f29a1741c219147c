// Objects: the mesh renderers a camera sees (culled, distance detail, level of detail), one draw per
// submesh and shader pass; opaque ones sorted by queue and near to far, transparent ones left to the
// renderer's far-to-near pass with the particles. Skid marks draw through here too.
#pragma once

#include "engine/gl/draw_context.h"

#include <vector>

namespace rb {

struct DrawItem {
    GpuMesh* mesh = nullptr;
    Program* program = nullptr;
    const Material* material = nullptr;
    PassState state;
    uint32_t firstIndex = 0, indexCount = 0;
    Mat4 model{1};
    float distance = 0;
    int queue = 2000;
    bool receiveShadows = true;
};

struct DrawLists {
    std::vector<DrawItem> opaque, transparent;
};

class ObjectPass {
public:
    explicit ObjectPass(DrawContext& ctx) : ctx_(ctx) {}

    // The draws of every mesh renderer this camera sees; opaque sorted by queue, then near to far.
    void collect(CameraPass& pass, DrawLists& lists);
    void draw(CameraPass& pass, const std::vector<DrawItem>& items);
    void draw(CameraPass& pass, const DrawItem& item);
    // A car's skid marks: one mesh on the ground, drawn with `material`.
    void drawSkidMarks(CameraPass& pass, SkidMarks& marks, const std::shared_ptr<Material>& material);

private:
    DrawContext& ctx_;
};

} // namespace rb
