/*
 * Keeps the list of shown top-level windows and turns painted window surfaces into bitmaps.
 * Capture is the shared step: it runs pending messages, marks the window for repainting, takes its
 * surface and copies a clipped rectangle of it. RenderForm adds the pop-ups that lie above the
 * form, RenderControl maps a child control to its top-level window's coordinates, and RenderScreen
 * composes every top-level window over a workspace-coloured background. Each returned bitmap
 * belongs to the caller.
 */
#include "backend/headless.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "rtl/sysutils.h"

namespace vcl {

void THeadlessBackend::WindowShown(win::HWND h) {
    // A window shown twice is listed once, at the place of its first showing.
    if (std::find(shown_.begin(), shown_.end(), h) == shown_.end()) shown_.push_back(h);
}
void THeadlessBackend::WindowHidden(win::HWND h) {
    // Removes every entry for the handle; hiding a window that is not listed leaves the list
    // unchanged.
    shown_.erase(std::remove(shown_.begin(), shown_.end(), h), shown_.end());
}
void THeadlessBackend::WindowDestroyed(win::HWND h) { WindowHidden(h); }

static TWinControl* TopLevelOf(TControl* c) {
    // Climbs through parent handles until a window has no parent; a window whose handle is not yet
    // allocated ends the climb and is returned as it is.
    TWinControl* w = c->PaintParent();
    while (w && w->HandleAllocated() && win::GetParent(w->GetHandle()))
        w = win::FindControl(win::GetParent(w->GetHandle()));
    return w;
}

// Copies a rectangle of a top-level window's fully painted surface into a new bitmap.
static TBitmap* Capture(TWinControl* top, const TRect& windowRect) {
    if (!top || !top->HandleAllocated() || !top->IsShowing())
        throw EInvalidOperation(Format("%s is not showing", top ? top->ClassName().c_str() : "control"));
    Application->ProcessMessages();
    win::InvalidateRect(top->GetHandle(), nullptr, true);
    TBitmap* full = PaintedWindowSurface(top->GetHandle());
    if (!full) throw EInvalidOperation("Nothing to render");
    TRect r;
    // Clips the request to the surface; with no overlap the bitmap is 1×1 and no rows are copied.
    IntersectRect(r, windowRect, Rect(0, 0, full->GetWidth(), full->GetHeight()));
    auto* out = new TBitmap;
    out->SetPixelFormat(pf24bit);
    out->SetSize(std::max(1, r.Width()), std::max(1, r.Height()));
    for (int y = 0; y < r.Height(); ++y)
        std::memcpy(out->ScanLine(y), full->ScanLine(r.Top + y) + r.Left, size_t(r.Width()) * 4);
    out->SetModified(true);
    return out;
}

// Paints the pop-up windows shown above the form (drop-down lists and the like, not other
// forms) over its picture, as the screen shows them. out holds the window rectangle r.
static void OverlayPopups(TCustomForm* form, const TRect& r, TBitmap* out) {
    TRect fr;
    win::GetWindowRect(form->GetHandle(), fr);
    for (win::HWND h : win::TopLevelWindows()) {
        if (h == form->GetHandle()) break;  // the rest lie below the form
        TWinControl* c = win::FindControl(h);
        if (!c || dynamic_cast<TCustomForm*>(c) || !win::IsWindowVisible(h)) continue;
        win::InvalidateRect(h, nullptr, true);
        Application->ProcessMessages();
        TBitmap* s = PaintedWindowSurface(h);
        if (!s) continue;
        TRect wr;
        win::GetWindowRect(h, wr);
        // The pop-up's origin in the output bitmap; e.g. a form at (100,50), a pop-up at (130,200)
        // and a client rectangle at (8,30) give (22,120). Pixels falling outside the bitmap are
        // skipped.
        int ox = wr.Left - fr.Left - r.Left, oy = wr.Top - fr.Top - r.Top;
        for (int y = 0; y < s->GetHeight(); ++y) {
            int dy = oy + y;
            if (dy < 0 || dy >= out->GetHeight()) continue;
            for (int x = 0; x < s->GetWidth(); ++x) {
                int dx = ox + x;
                if (dx >= 0 && dx < out->GetWidth()) out->ScanLine(dy)[dx] = s->ScanLine(y)[x];
            }
        }
    }
}

TBitmap* RenderForm(TCustomForm* form, bool withFrame) {
    if (!form) throw EInvalidArgument("No form to render");
    TRect nc = form->NonClientInsets();
    // Without the frame, the client area starts at the non-client insets inside the window.
    TRect r = withFrame ? Rect(0, 0, form->GetWidth(), form->GetHeight())
                        : Bounds(nc.Left, nc.Top, form->GetClientWidth(), form->GetClientHeight());
    TBitmap* out = Capture(form, r);
    try {
        OverlayPopups(form, r, out);
    } catch (...) {
        delete out;
        throw;
    }
    return out;
}

TBitmap* RenderControl(TControl* control) {
    if (!control) throw EInvalidArgument("No control to render");
    TWinControl* top = TopLevelOf(control);
    if (!control->IsShowing() || !top) throw EInvalidOperation(Format("%s is not showing", control->ClassName().c_str()));
    TPoint o = control->ClientToScreen({0, 0});
    TPoint to = top->ClientToScreen({0, 0});
    TRect nc = top->NonClientInsets();
    // The control's client origin relative to the top window's client origin, moved by that
    // window's insets into window coordinates; e.g. (140,90) against (100,60) with insets (8,30)
    // starts at (48,60).
    TRect r = Bounds(o.X - to.X + nc.Left, o.Y - to.Y + nc.Top, control->GetClientWidth(),
                     control->GetClientHeight());
    return Capture(top, r);
}

TBitmap* RenderScreen() {
    int sw = win::GetSystemMetrics(win::SM_CXSCREEN), sh = win::GetSystemMetrics(win::SM_CYSCREEN);
    auto* out = new TBitmap;
    out->SetPixelFormat(pf24bit);
    out->SetSize(sw, sh);
    uint32_t v = uint32_t(ColorToRGB(clAppWorkSpace));
    // Swaps the low byte with bits 16–23; e.g. 0x00112233 becomes 0x00332211.
    uint32_t desk = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    for (int y = 0; y < sh; ++y) std::fill(out->ScanLine(y), out->ScanLine(y) + sw, desk);
    std::vector<win::HWND> order = win::TopLevelWindows();
    // Walks the list from its end so that windows listed earlier are painted last and cover the
    // ones listed after them.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TBitmap* s = PaintedWindowSurface(*it);
        if (!s) continue;
        TRect wr;
        win::GetWindowRect(*it, wr);
        for (int y = 0; y < s->GetHeight(); ++y) {
            int dy = wr.Top + y;
            if (dy < 0 || dy >= sh) continue;
            for (int x = 0; x < s->GetWidth(); ++x) {
                int dx = wr.Left + x;
                if (dx >= 0 && dx < sw) out->ScanLine(dy)[dx] = s->ScanLine(y)[x];
            }
        }
    }
    out->SetModified(true);
    return out;
}

void SaveFormToPng(TCustomForm* form, const std::string& fileName, bool withFrame) {
    // The bitmap is freed even when saving throws.
    std::unique_ptr<TBitmap> b(RenderForm(form, withFrame));
    b->SaveToPngFile(fileName);
}

}  // namespace vcl
