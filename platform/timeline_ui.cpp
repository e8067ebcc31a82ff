// The timeline panel: ImGui's draw lists and tooltip over the window's back
// buffer, rendered by ImGui's GL 2 backend. The mouse comes from the show's
// own event queue (not ImGui's SDL backend), so the panel sees exactly the
// events the window hands it; a click pressed and released between two frames
// still counts.
#include "platform/timeline_ui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "backends/imgui_impl_opengl2.h"
#include "imgui.h"
#include "platform/gl.h"

namespace platform {

namespace {

constexpr float kHeaderHeight = 18;
constexpr float kAxisHeight = 14;
constexpr float kLoudnessHeight = 44;
constexpr float kLabelWidth = 112;  // room for the longest type name, "FadeFromWhite"
constexpr float kMaxRowHeight = 18;
constexpr float kMinRowHeight = 8;
constexpr float kTickReach = 3;        // pixels either side of a tick that still hover it
constexpr uint32_t kMinViewMs = 200;  // the narrowest the wheel zooms

struct TimelineUiState {
    ImGuiContext* imgui = nullptr;
    bool renderer = false;
    // The pointer, the left button, and a press no frame has seen yet.
    float pointerX = -1, pointerY = -1;
    bool buttonDown = false;
    bool pressUnseen = false;
    float pressX = 0, pressY = 0;
    bool dragging = false;  // a press began on the track; it seeks until released
    int wheelNotches = 0;
    float wheelX = 0;
    // The axis shown; 0, 0: the whole span.
    double viewStart = 0, viewEnd = 0;
    uint32_t lastSeekMs = UINT32_MAX;
    uint32_t lastHeadMs = UINT32_MAX;
    std::chrono::steady_clock::time_point lastFrame = std::chrono::steady_clock::now();
    int width = 0, height = 0;
    size_t rows = 0;
};

TimelineUiState ui;

bool insidePanel(float x, float y) {
    const TimelineUiLayout layout = timelineUiLayout(ui.width, ui.height, ui.rows);
    return x >= 0 && x < static_cast<float>(ui.width) && y >= layout.panelTop && y < layout.panelBottom;
}

bool onTrack(const TimelineUiLayout& layout, float x, float y) {
    return x >= layout.trackLeft && x <= layout.trackRight && y >= layout.rowsTop && y < layout.panelBottom;
}

double timeAt(const TimelineUiLayout& layout, float x) {
    const double fraction = (static_cast<double>(x) - layout.trackLeft) / (layout.trackRight - layout.trackLeft);
    return ui.viewStart + std::clamp(fraction, 0.0, 1.0) * (ui.viewEnd - ui.viewStart);
}

float xAt(const TimelineUiLayout& layout, double timeMs) {
    const double fraction = (timeMs - ui.viewStart) / (ui.viewEnd - ui.viewStart);
    return layout.trackLeft + static_cast<float>(fraction) * (layout.trackRight - layout.trackLeft);
}

// The view within [0, span], at least kMinViewMs wide (or the whole span).
void settleView(uint32_t spanMs) {
    const double span = std::max<double>(spanMs, 1.0);
    if (ui.viewEnd <= ui.viewStart) {
        ui.viewStart = 0;
        ui.viewEnd = span;
    }
    double width = std::clamp(ui.viewEnd - ui.viewStart, std::min<double>(kMinViewMs, span), span);
    ui.viewStart = std::clamp(ui.viewStart, 0.0, span - width);
    ui.viewEnd = ui.viewStart + width;
}

void zoom(const TimelineUiLayout& layout, uint32_t spanMs) {
    if (ui.wheelNotches == 0) return;
    const double around = timeAt(layout, ui.wheelX);
    const double factor = std::pow(0.8, ui.wheelNotches);
    ui.viewStart = around - (around - ui.viewStart) * factor;
    ui.viewEnd = around + (ui.viewEnd - around) * factor;
    ui.wheelNotches = 0;
    const double width = std::clamp(ui.viewEnd - ui.viewStart, std::min<double>(kMinViewMs, spanMs), double(spanMs));
    // Keep the time under the pointer where it is while clamping the width.
    const double fraction = (static_cast<double>(ui.wheelX) - layout.trackLeft) / (layout.trackRight - layout.trackLeft);
    ui.viewStart = around - std::clamp(fraction, 0.0, 1.0) * width;
    ui.viewEnd = ui.viewStart + width;
    settleView(spanMs);
}

// Zoomed in, the view follows the play head: when the head leaves it (play
// running past the edge, a seek elsewhere), the view jumps so that the head
// stands a tenth from the left. A view the wheel moved away from a head that
// is standing still stays where it was put.
void follow(uint32_t playHeadMs, uint32_t spanMs) {
    const uint32_t lastHead = ui.lastHeadMs;
    ui.lastHeadMs = playHeadMs;
    if (ui.dragging || lastHead == playHeadMs) return;
    const double width = ui.viewEnd - ui.viewStart;
    if (playHeadMs >= ui.viewStart && playHeadMs <= ui.viewEnd) return;
    const bool crossedOut = lastHead >= ui.viewStart && lastHead <= ui.viewEnd;
    const bool jumped = std::fabs(double(playHeadMs) - double(lastHead)) > width;
    if (!crossedOut && !jumped && lastHead != UINT32_MAX) return;
    ui.viewStart = playHeadMs - width / 10;
    ui.viewEnd = ui.viewStart + width;
    settleView(spanMs);
}

ImU32 colour(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// A time on the axis with as many decimals as the axis's step needs.
std::string secondsLabel(double ms, double stepMs) {
    const int decimals = stepMs >= 1000 ? 0 : std::fmod(stepMs, 100) != 0 ? 2 : 1;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f s", decimals, ms / 1000.0);
    return text;
}

// Tick marks along the axis at a round step giving about 80 pixels apart.
void drawAxis(ImDrawList* list, const TimelineUiLayout& layout) {
    const double msPerPixel = (ui.viewEnd - ui.viewStart) / std::max(1.0f, layout.trackRight - layout.trackLeft);
    const double steps[] = {100, 250, 500, 1000, 2000, 5000, 10000, 20000, 30000, 60000};
    double step = steps[sizeof steps / sizeof steps[0] - 1];
    for (double s : steps) {
        if (s / msPerPixel >= 80) {
            step = s;
            break;
        }
    }
    const float y = layout.panelBottom - kAxisHeight;
    for (double t = std::ceil(ui.viewStart / step) * step; t <= ui.viewEnd; t += step) {
        const float x = xAt(layout, t);
        list->AddLine(ImVec2(x, layout.rowsTop), ImVec2(x, y), colour(255, 255, 255, 28));
        list->AddText(ImVec2(x + 2, y), colour(200, 200, 200), secondsLabel(t, step).c_str());
    }
}

}  // namespace

TimelineUiLayout timelineUiLayout(int width, int height, size_t rows) {
    TimelineUiLayout layout;
    const float h = static_cast<float>(height), w = static_cast<float>(width);
    const float room = h * 0.55f - kHeaderHeight - kLoudnessHeight - kAxisHeight;
    const float rowCount = static_cast<float>(std::max<size_t>(rows, 1));
    layout.rowHeight = std::clamp(room / rowCount, kMinRowHeight, kMaxRowHeight);
    const float panelHeight = kHeaderHeight + rowCount * layout.rowHeight + kLoudnessHeight + kAxisHeight + 4;
    layout.panelBottom = h;
    layout.panelTop = std::max(0.0f, h - panelHeight);
    layout.rowsTop = layout.panelTop + kHeaderHeight;
    layout.loudnessTop = layout.rowsTop + rowCount * layout.rowHeight + 2;
    layout.loudnessBottom = layout.loudnessTop + kLoudnessHeight;
    layout.trackLeft = std::min(kLabelWidth, w / 4);
    layout.trackRight = std::max(layout.trackLeft + 1, w - 8);
    return layout;
}

bool timelineUiMouse(const DisplayEvent& event) {
    const float x = static_cast<float>(event.x), y = static_cast<float>(event.y);
    switch (event.kind) {
        case DisplayEvent::MouseMotion:
            ui.pointerX = x;
            ui.pointerY = y;
            return ui.dragging || insidePanel(x, y);
        case DisplayEvent::MouseButton:
            ui.pointerX = x;
            ui.pointerY = y;
            if (event.button != 1) return insidePanel(x, y);
            if (event.pressed) {
                if (!insidePanel(x, y)) return false;
                ui.buttonDown = true;
                ui.pressUnseen = true;
                ui.pressX = x;
                ui.pressY = y;
                return true;
            }
            ui.buttonDown = false;
            return ui.dragging || insidePanel(x, y);
        case DisplayEvent::MouseWheel:
            if (!insidePanel(x, y)) return false;
            ui.wheelNotches += event.wheel;
            ui.wheelX = x;
            return true;
        default:
            return false;
    }
}

void timelineUiView(uint32_t& startMs, uint32_t& endMs) {
    startMs = static_cast<uint32_t>(std::lround(ui.viewStart));
    endMs = static_cast<uint32_t>(std::lround(ui.viewEnd));
}

void resetTimelineUiView() {
    ui.viewStart = ui.viewEnd = 0;
    ui.dragging = false;
    ui.buttonDown = ui.pressUnseen = false;
    ui.wheelNotches = 0;
    ui.lastSeekMs = UINT32_MAX;
    ui.lastHeadMs = UINT32_MAX;
}

TimelineUiAction drawTimelineUi(const TimelineUiContent& content, int width, int height) {
    TimelineUiAction action;
    if (width <= 0 || height <= 0) return action;
    if (!ui.imgui) {
        IMGUI_CHECKVERSION();
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ui.imgui = ImGui::CreateContext();
        ImGui::SetCurrentContext(ui.imgui);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().LogFilename = nullptr;
        ImGui::StyleColorsDark();
        ui.renderer = ImGui_ImplOpenGL2_Init();
        if (previous) ImGui::SetCurrentContext(previous);
    }
    if (!ui.renderer) return action;
    ImGui::SetCurrentContext(ui.imgui);
    ui.width = width;
    ui.height = height;
    ui.rows = content.rows.size();
    const TimelineUiLayout layout = timelineUiLayout(width, height, content.rows.size());
    settleView(content.spanMs);
    zoom(layout, content.spanMs);
    follow(content.playHeadMs, content.spanMs);

    ImGuiIO& io = ImGui::GetIO();
    const auto now = std::chrono::steady_clock::now();
    io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - ui.lastFrame).count());
    ui.lastFrame = now;
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    const bool pressed = ui.pressUnseen;
    const float pointerX = pressed ? ui.pressX : ui.pointerX, pointerY = pressed ? ui.pressY : ui.pointerY;
    io.MousePos = ImVec2(pointerX, pointerY);
    io.MouseDown[0] = ui.buttonDown || pressed;
    ui.pressUnseen = false;

    // The press starts a drag on the track; the drag seeks on every frame the
    // time under the pointer changes, and ends with the button.
    if (pressed && onTrack(layout, pointerX, pointerY)) ui.dragging = true;
    if (!ui.buttonDown && !pressed) ui.dragging = false;
    const bool pointerOnTrack = onTrack(layout, pointerX, pointerY) || ui.dragging;
    if (pointerOnTrack) {
        action.pointerOnTrack = true;
        action.pointerMs = static_cast<uint32_t>(std::lround(timeAt(layout, pointerX)));
    }
    if (ui.dragging && (pressed || action.pointerMs != ui.lastSeekMs)) {
        action.seek = true;
        action.seekMs = action.pointerMs;
        ui.lastSeekMs = action.pointerMs;
    }
    if (!ui.dragging) ui.lastSeekMs = UINT32_MAX;

    ImGui_ImplOpenGL2_NewFrame();  // makes the font texture the first time
    ImGui::NewFrame();
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float right = static_cast<float>(width);
    list->AddRectFilled(ImVec2(0, layout.panelTop), ImVec2(right, layout.panelBottom), colour(8, 10, 16, 205));
    list->AddText(ImVec2(4, layout.panelTop + 2), colour(230, 230, 200), content.status.c_str());
    drawAxis(list, layout);
    list->PushClipRect(ImVec2(0, layout.panelTop), ImVec2(right, layout.panelBottom));

    // The rows: a label, then a box per entry with its ticks and marks.
    const std::string* hovered = nullptr;
    const TimelineUiBox* hoveredMarksOf = nullptr;
    for (size_t r = 0; r < content.rows.size(); ++r) {
        const TimelineUiRow& row = content.rows[r];
        const float top = layout.rowsTop + static_cast<float>(r) * layout.rowHeight;
        const float bottom = top + layout.rowHeight - 1;
        if (r % 2 == 1) list->AddRectFilled(ImVec2(0, top), ImVec2(right, bottom + 1), colour(255, 255, 255, 10));
        list->PushClipRect(ImVec2(0, top), ImVec2(layout.trackLeft - 2, bottom + 1), true);
        list->AddText(ImVec2(4, top + (layout.rowHeight - 13) / 2), colour(210, 210, 210), row.name.c_str());
        list->PopClipRect();
        list->PushClipRect(ImVec2(layout.trackLeft, top), ImVec2(layout.trackRight + 1, bottom + 1), true);
        const bool pointerInRow = pointerY >= top && pointerY <= bottom && pointerX >= layout.trackLeft &&
                                  pointerX <= layout.trackRight;
        for (const TimelineUiBox& box : row.boxes) {
            const float x0 = xAt(layout, box.startMs), x1 = std::max(x0 + 2, xAt(layout, box.endMs));
            if (x1 < layout.trackLeft || x0 > layout.trackRight) continue;
            list->AddRectFilled(ImVec2(x0, top + 1), ImVec2(x1, bottom),
                                box.current ? colour(90, 150, 230) : colour(60, 90, 140));
            if (box.current)
                list->AddRect(ImVec2(x0, top + 1), ImVec2(x1, bottom), colour(255, 235, 120), 0.0f, 0, 2.0f);
            for (const TimelineUiTick& tick : box.ticks) {
                const float x = xAt(layout, tick.timeMs);
                list->AddLine(ImVec2(x, top + 2), ImVec2(x, bottom - 1), colour(240, 240, 240), 1.5f);
                if (pointerInRow && std::fabs(pointerX - x) <= kTickReach) hovered = &tick.text;
            }
            for (const TimelineUiTick& mark : box.marks) {
                const float x = std::clamp(xAt(layout, mark.timeMs), x0, x1);
                list->AddTriangleFilled(ImVec2(x - 4, top + 1), ImVec2(x + 4, top + 1), ImVec2(x, top + 8),
                                        colour(255, 70, 60));
                if (pointerInRow && std::fabs(pointerX - x) <= kTickReach + 1) hovered = &mark.text;
            }
            if (!hovered && pointerInRow && pointerX >= x0 && pointerX <= x1) {
                hovered = &box.text;
                hoveredMarksOf = &box;
            }
        }
        list->PopClipRect();
    }

    // The loudness as a filled envelope, onsets as marks along its top.
    list->PushClipRect(ImVec2(layout.trackLeft, layout.loudnessTop), ImVec2(layout.trackRight + 1, layout.loudnessBottom),
                       true);
    list->AddRectFilled(ImVec2(layout.trackLeft, layout.loudnessTop), ImVec2(layout.trackRight, layout.loudnessBottom),
                        colour(0, 0, 0, 90));
    if (!content.loudness.empty() && content.loudnessStepMs > 0) {
        const float span = layout.loudnessBottom - layout.loudnessTop - 2;
        for (float x = layout.trackLeft; x < layout.trackRight; x += 1) {
            // The loudest step under the pixel, so short hits stay visible zoomed out.
            const double from = timeAt(layout, x), to = timeAt(layout, x + 1);
            size_t first = static_cast<size_t>(from / content.loudnessStepMs);
            const size_t last = std::max(first, static_cast<size_t>(to / content.loudnessStepMs));
            float level = 0;
            for (size_t i = first; i <= last && i < content.loudness.size(); ++i) level = std::max(level, content.loudness[i]);
            // Drawn on a decibel scale, -54 dB to full scale, as loudness is heard.
            const float bar = std::clamp((20.0f * std::log10(std::max(level, 1e-6f)) + 54.0f) / 54.0f, 0.0f, 1.0f);
            if (bar > 0)
                list->AddLine(ImVec2(x + 0.5f, layout.loudnessBottom), ImVec2(x + 0.5f, layout.loudnessBottom - bar * span),
                              colour(90, 200, 120, 200));
        }
    }
    for (uint32_t onset : content.onsetsMs) {
        const float x = xAt(layout, onset);
        list->AddTriangleFilled(ImVec2(x - 3, layout.loudnessTop), ImVec2(x + 3, layout.loudnessTop),
                                ImVec2(x, layout.loudnessTop + 5), colour(250, 210, 60));
    }
    list->PopClipRect();

    // The loop marks and the play head over everything.
    list->PushClipRect(ImVec2(layout.trackLeft, layout.rowsTop), ImVec2(layout.trackRight + 1, layout.panelBottom), true);
    const float loopStart = xAt(layout, content.loopStartMs);
    list->AddLine(ImVec2(loopStart, layout.rowsTop), ImVec2(loopStart, layout.loudnessBottom), colour(120, 230, 120), 2);
    if (content.loopEndShown) {
        const float loopEnd = xAt(layout, content.loopEndMs);
        list->AddLine(ImVec2(loopEnd, layout.rowsTop), ImVec2(loopEnd, layout.loudnessBottom), colour(120, 230, 120), 2);
    }
    const float head = xAt(layout, content.playHeadMs);
    list->AddLine(ImVec2(head, layout.rowsTop - 2), ImVec2(head, layout.panelBottom), colour(255, 255, 255), 2);
    if (content.paused) {
        list->AddRectFilled(ImVec2(head - 5, layout.rowsTop - 6), ImVec2(head - 2, layout.rowsTop - 1), colour(255, 255, 255));
        list->AddRectFilled(ImVec2(head + 2, layout.rowsTop - 6), ImVec2(head + 5, layout.rowsTop - 1), colour(255, 255, 255));
    } else {
        list->AddTriangleFilled(ImVec2(head - 4, layout.rowsTop - 7), ImVec2(head - 4, layout.rowsTop - 1),
                                ImVec2(head + 4, layout.rowsTop - 4), colour(255, 255, 255));
    }
    if (pointerOnTrack) {
        const float x = xAt(layout, action.pointerMs);
        list->AddLine(ImVec2(x, layout.rowsTop), ImVec2(x, layout.panelBottom), colour(255, 255, 255, 70));
    }
    list->PopClipRect();
    list->PopClipRect();

    if (hovered && !ui.dragging) {
        action.hovered = *hovered;
        std::string tip = *hovered;
        if (hoveredMarksOf) {
            for (const TimelineUiTick& mark : hoveredMarksOf->marks) tip += "\n" + mark.text;
        }
        ImGui::SetTooltip("%s", tip.c_str());
    }
    ImGui::Render();

    // The backend saves most of what it changes; the show's effects rely on
    // the rest (client arrays, pixel store) staying as they were too.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glPopAttrib();
    glPopClientAttrib();
    return action;
}

void closeTimelineUi() {
    if (ui.imgui) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(ui.imgui);
        if (ui.renderer) ImGui_ImplOpenGL2_Shutdown();
        ImGui::DestroyContext(ui.imgui);
        if (previous != ui.imgui) ImGui::SetCurrentContext(previous);
    }
    ui = TimelineUiState{};
}

}  // namespace platform
