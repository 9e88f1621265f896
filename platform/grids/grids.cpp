// The grid base, the in-place editor, the draw grid and the string grid.
#include "grids/grids.h"

#include <algorithm>
#include <cstdlib>

#include "classes/filer.h"
#include "controls/forms.h"
#include "controls/wininternal.h"

namespace vcl {

using namespace win;

namespace {

// Messages carried by the EInvalidGridOperation exceptions thrown below for bad indexes and for
// fixed counts that leave no scrollable column or row.
constexpr const char* kIndexOutOfRange = "Grid index out of range";
constexpr const char* kFixedColTooBig = "Fixed column count must be less than column count";
constexpr const char* kFixedRowTooBig = "Fixed row count must be less than row count";
// Timer id used with SetTimer, KillTimer and the WParam check in WMTimer; it drives auto-scrolling
// while a selection, row move or column move is dragged past an edge.
constexpr UINT kScrollTimer = 1;

// Orders two corners into a rectangle with Left <= Right and Top <= Bottom, so either drag
// direction gives the same block: corners (3,5) and (1,2) give Left 1, Top 2, Right 3, Bottom 5.
TGridRect GridRect(TGridCoord a, TGridCoord b) {
    return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// Bounds are inclusive on all four sides, matching grid rectangles whose Right and Bottom name the
// last cell in the block.
bool PointInGridRect(int col, int row, const TGridRect& r) {
    return col >= r.Left && col <= r.Right && row >= r.Top && row <= r.Bottom;
}

// Strict overlap test: rectangles that only touch along an edge do not intersect, so a cell ending
// exactly where the clip rectangle starts is not painted.
bool RectsIntersect(const TRect& a, const TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Start of cell i along an axis, -1 when the cell is scrolled off or past the client.
int AxisLinePos(const TGridAxisDrawInfo& a, int i) {
    // Positions count each cell's extent plus the grid line that follows it, measured from the
    // client edge.
    int pos = 0;
    // Fixed cells are always laid out from 0 whatever the scroll position: with extents of 64 and
    // a line width of 1, fixed cell 2 starts at 2 * 65 = 130.
    if (i < a.FixedCellCount) {
        for (int j = 0; j < i; ++j) pos += a.GetExtent(j) + a.EffectiveLineWidth;
        return pos;
    }
    // A scrollable cell before the first shown one (the top-left) is scrolled out of view.
    if (i < a.FirstGridCell) return -1;
    // Scrollable cells start right after the fixed area: with FixedBoundary 65, FirstGridCell 3
    // and extents of 64, cell 5 starts at 65 + 65 + 65 = 195.
    pos = a.FixedBoundary;
    for (int j = a.FirstGridCell; j < i; ++j) {
        pos += a.GetExtent(j) + a.EffectiveLineWidth;
        // Stops as soon as the running position passes the client extent, so cells far past the
        // view return -1 without walking the rest of the axis.
        if (pos > a.GridExtent) return -1;
    }
    return pos > a.GridExtent ? -1 : pos;
}

// The cell at pos along an axis, -1 when none.
int AxisCellAt(const TGridAxisDrawInfo& a, int pos) {
    // Points left of or above the client edge hit no cell.
    if (pos < 0) return -1;
    int line = 0;
    // Inside the fixed band, fixed cells are searched from 0; a point on the line after a cell
    // belongs to that cell because the line width is added before the comparison.
    if (pos < a.FixedBoundary) {
        for (int i = 0; i < a.FixedCellCount; ++i) {
            line += a.GetExtent(i) + a.EffectiveLineWidth;
            if (pos < line) return i;
        }
        return -1;
    }
    line = a.FixedBoundary;
    for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
        line += a.GetExtent(i) + a.EffectiveLineWidth;
        if (pos < line) return i;
        // Past the client extent no further cell can be hit, so the search ends with -1.
        if (line > a.GridExtent) break;
    }
    return -1;
}

}  // namespace

// =============================================================================================
// TInplaceEdit
// =============================================================================================
DBV_IMPLEMENT_CLASS(TInplaceEdit)

TInplaceEdit::TInplaceEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
    // grid_ is null when the owner is not a grid; every Grid* forwarder and key handler below then
    // falls back to the plain edit behaviour.
    grid_ = dynamic_cast<TCustomGrid*>(AOwner);
    // A flat, borderless, fixed-size edit that takes no tab stop of its own, so it blends into the
    // cell it covers and the grid stays the tab target.
    SetParentCtl3D(false);
    SetCtl3D(false);
    SetTabStop(false);
    SetBorderStyle(bsNone);
    SetAutoSize(false);
    // Hidden until the grid places it over a cell.
    SetVisible(false);
}

// WS_CLIPSIBLINGS keeps other child windows of the grid from painting over the editor's area.
void TInplaceEdit::CreateParams(TCreateParams& Params) {
    inherited::CreateParams(Params);
    Params.Style |= WS_CLIPSIBLINGS;
}

// Puts the caret after the last character with nothing selected; the length comes from the mask
// edit's raw edit text.
void TInplaceEdit::Deselect() {
    int n = int(TCustomMaskEdit::GetEditText().size());
    SetSelection(n, n);
    TControl::Invalidate();
}

// A hidden editor has nothing to repaint or hand back, so the call does nothing.
void TInplaceEdit::Hide() {
    if (!GetVisible()) return;
    // The focus goes back to the grid first: a focused window that hides hands the focus to
    // the form, and the grid would see an exit.
    if (TWinControl::Focused() && grid_ && grid_->CanFocus()) grid_->SetFocus();
    // Both the editor and the grid area below it are invalidated so the cell repaints without the
    // editor once it hides.
    TControl::Invalidate();
    if (GetParent()) GetParent()->InvalidateClientRect(GetBoundsRect());
    SetVisible(false);
}

void TInplaceEdit::Invalidate() {
    TControl::Invalidate();
    // The grid area under the editor shows through its margins.
    if (GetParent()) GetParent()->InvalidateClientRect(GetBoundsRect());
}

// Move always redraws; UpdateLoc redraws only when the editor was hidden, as decided in
// InternalMove.
void TInplaceEdit::Move(const TRect& Loc) { InternalMove(Loc, true); }
void TInplaceEdit::UpdateLoc(const TRect& Loc) { InternalMove(Loc, false); }

// Compares the editor's bounds with a cell rectangle exactly, pixel for pixel.
bool TInplaceEdit::PosEqual(const TRect& Loc) const { return GetBoundsRect() == Loc; }

// Only a shown editor takes the focus, so a call while the editor is hidden or has no window is
// ignored.
void TInplaceEdit::SetFocus() {
    if (Visible() && CanFocus()) TWinControl::SetFocus();
}

bool TInplaceEdit::Focused() const { return TWinControl::Focused(); }

// Stricter than GetVisible: the editor must also have a window and be showing, so a visible flag
// on an editor whose parent is hidden still answers false.
bool TInplaceEdit::Visible() const {
    return GetVisible() && HandleAllocated() && IsShowing();
}

// These pass straight through to the edit, mask edit and control layers so the grid reaches them
// through one set of names.
void TInplaceEdit::SelectAll() { TCustomEdit::SelectAll(); }

std::string TInplaceEdit::GetText() const { return TCustomMaskEdit::GetText(); }
void TInplaceEdit::SetText(const std::string& Value) { TCustomMaskEdit::SetText(Value); }
std::string TInplaceEdit::GetEditMask() const { return TCustomMaskEdit::GetEditMask(); }
void TInplaceEdit::SetEditMask(const std::string& Value) { TCustomMaskEdit::SetEditMask(Value); }
int TInplaceEdit::GetMaxLength() const { return TCustomEdit::GetMaxLength(); }
void TInplaceEdit::SetMaxLength(int Value) { TCustomEdit::SetMaxLength(Value); }
TFont* TInplaceEdit::GetFont() const { return TControl::GetFont(); }
void TInplaceEdit::SetFont(TFont* Value) { TControl::SetFont(Value); }

// Without a grid there is no cell to read, so the editor keeps its text.
void TInplaceEdit::UpdateContents() {
    if (!grid_) return;
    // The old text is cleared before the new mask is set, then the cell's text is loaded under
    // that mask.
    SetText("");
    SetEditMask(grid_->GetEditMask(grid_->GetCol(), grid_->GetRow()));
    SetText(grid_->GetEditText(grid_->GetCol(), grid_->GetRow()));
    // The edit limit comes from the grid, so each cell can change the maximum length as the editor
    // moves.
    SetMaxLength(grid_->GetEditLimit());
    // Freshly loaded text counts as unmodified, so only later typing marks the editor modified.
    SetModified(false);
}

// Runs only when the bounds really change; the edit rectangle's right edge is clamped to 2, so a
// 3-pixel-wide editor gets max(2, 1) = 2, an empty text area rather than an inverted one.
void TInplaceEdit::BoundsChanged() {
    // The text sits 2 pixels in from the left and top edges of the cell.
    SetEditRect(Rect(2, 2, std::max(2, GetWidth() - 2), GetHeight()), false);
    // Keeps the caret in view after the text area shrinks or moves.
    ScrollToCaret();
}

void TInplaceEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // The change is measured before the inherited call updates the bounds, so BoundsChanged runs
    // only for a real move or resize.
    bool changed = ALeft != GetLeft() || ATop != GetTop() || AWidth != GetWidth() ||
                   AHeight != GetHeight();
    inherited::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (changed) BoundsChanged();
}

void TInplaceEdit::InternalMove(const TRect& Loc, bool Redraw) {
    // An empty rectangle means the cell is off screen (CellRect returns an empty TRect for such
    // cells), so the editor hides instead of moving.
    if (Loc.Width() <= 0 || Loc.Height() <= 0) {
        Hide();
        return;
    }
    // The window must exist before it is placed and shown.
    HandleNeeded();
    // An editor that was hidden is always redrawn, even for UpdateLoc.
    Redraw = Redraw || !GetVisible();
    // Invalidates the old location, which the grid repaints once the editor moves away.
    Invalidate();
    SetBoundsRect(Loc);
    // Keeps the editor above any other child windows of the grid over the cell.
    BringToFront();
    SetVisible(true);
    BoundsChanged();
    if (Redraw) Invalidate();
    // The editor takes the focus only when the grid had it, so moving the editor of an unfocused
    // grid does not steal the focus.
    if (grid_ && grid_->Focused() && CanFocus()) TWinControl::SetFocus();
}

// Releases a mouse capture held by the editor when it loses the focus or the mode is cancelled.
void TInplaceEdit::CloseEditorMode() {
    if (GetMouseCapture()) SetMouseCapture(false);
}

// Whether typing may change the text is the grid's decision for the current cell.
bool TInplaceEdit::EditCanModify() { return GridCanEditModify(); }

// Every text change is written back to the grid's cell at once; UpdateText skips this while the
// editor is not bound to a cell, which is the case while UpdateEdit fills it.
void TInplaceEdit::Change() {
    inherited::Change();
    if (grid_) grid_->UpdateText();
}

void TInplaceEdit::GridKeyDown(uint16_t& Key, TShiftState Shift) {
    if (grid_) grid_->KeyDown(Key, Shift);
}
void TInplaceEdit::GridKeyPress(char& Key) {
    if (grid_) grid_->KeyPress(Key);
}
void TInplaceEdit::GridKeyUp(uint16_t& Key, TShiftState Shift) {
    if (grid_) grid_->KeyUp(Key, Shift);
}
void TInplaceEdit::GridDblClick() {
    if (grid_) grid_->DblClick();
}
// Without a grid the editor accepts every key and every change.
bool TInplaceEdit::GridCanEditModify() { return grid_ ? grid_->CanEditModify() : true; }
bool TInplaceEdit::GridCanEditAcceptKey(char Key) {
    return grid_ ? grid_->CanEditAcceptKey(Key) : true;
}

void TInplaceEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    // Without a grid the edit handles all keys itself.
    if (!grid_) {
        inherited::KeyDown(Key, Shift);
        return;
    }
    // Hands the key to the grid's own navigation and zeroes it, so neither the user's handler nor
    // the edit sees it again.
    auto sendToGrid = [&] {
        grid_->KeyDown(Key, Shift);
        Key = 0;
    };
    // Runs only the grid's OnKeyDown handler, not its navigation, so a handler can act on or zero
    // keys meant for the edit.
    auto gridEvent = [&] {
        if (grid_->OnKeyDown) grid_->OnKeyDown(grid_, Key, Shift);
    };
    // Left and right leave the cell only when the editor is always shown (the grid then
    // moves between cells) and the caret is at that end of the text.
    bool forwardMovement = grid_->GetOptions().Contains(goAlwaysShowEditor);
    bool ctrl = Shift.Contains(ssCtrl);
    int len = int(TCustomMaskEdit::GetEditText().size());
    int ss = GetSelStart(), se = ss + GetSelLength();
    // leftSide: caret at the start with no selection, or the whole text selected; rightSide: no
    // selection with the caret at the end, or the whole text selected. With length 5: selection
    // 0..0 is left, 5..5 is right, 0..5 is both.
    bool leftSide = ss == 0 && (se == 0 || se == len);
    bool rightSide = (ss == 0 || se == ss) && se == len;
    switch (Key) {
        // Vertical moves, page keys and Escape always go to the grid.
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_ESCAPE: sendToGrid(); break;
        // Plain Insert goes to the grid; Shift+Insert is dropped when the cell may not be
        // modified, and other combinations stay with the edit.
        case VK_INSERT:
            if (Shift.Empty()) sendToGrid();
            else if (Shift == TShiftState{ssShift} && !grid_->CanEditModify()) Key = 0;
            break;
        // Ctrl moves the grid from anywhere in the text; without Ctrl the caret must already be at
        // the left end.
        case VK_LEFT:
        case VK_HOME:
            if (forwardMovement && (ctrl || leftSide)) sendToGrid();
            break;
        case VK_RIGHT:
        case VK_END:
            if (forwardMovement && (ctrl || rightSide)) sendToGrid();
            break;
        // F2 gives the user's handler the first look; if it leaves F2 unchanged, the caret moves
        // to the end of the text and the method returns before the edit handles the key.
        case VK_F2:
            gridEvent();
            if (Key == VK_F2) {
                Deselect();
                return;
            }
            break;
        // Alt+Tab is left to the system; any other Tab moves the grid.
        case VK_TAB:
            if (!Shift.Contains(ssAlt)) sendToGrid();
            break;
        // Ctrl+Delete goes to the grid; a plain Delete is dropped when the cell may not be
        // modified, so it cannot clear text.
        case VK_DELETE:
            if (ctrl) sendToGrid();
            else if (!grid_->CanEditModify()) Key = 0;
            break;
        default: break;
    }
    // Keys not consumed above reach the grid's OnKeyDown handler, then the edit itself unless the
    // handler zeroed them.
    if (Key != 0) {
        gridEvent();
        if (Key != 0) inherited::KeyDown(Key, Shift);
    }
}

// Without a grid, characters go straight to the edit.
void TInplaceEdit::KeyPress(char& Key) {
    if (!grid_) {
        inherited::KeyPress(Key);
        return;
    }
    // The grid sees the character first and may zero it: when the editor is not always shown, the
    // grid's KeyPress turns Enter into hiding the editor and zeroes it.
    grid_->KeyPress(Key);
    unsigned char k = static_cast<unsigned char>(Key);
    // Printable characters the grid refuses for the cell are dropped with a beep.
    if (k >= 32 && !grid_->CanEditAcceptKey(Key)) {
        Key = 0;
        MessageBeep(0);
    }
    // Re-read after the checks above, which may have zeroed the key.
    k = static_cast<unsigned char>(Key);
    switch (k) {
        // These two codes are swallowed so the edit does nothing with them.
        case 9:
        case 27: Key = 0; break;
        // Reached only when the grid's KeyPress left Enter alone, that is, when the editor is
        // always shown.
        case 13: {
            // Enter toggles between the whole text selected and the caret at its end.
            int len = int(TCustomMaskEdit::GetEditText().size());
            if (GetSelStart() == 0 && GetSelLength() == len) Deselect();
            else SelectAll();
            Key = 0;
            break;
        }
        // These control codes edit the text, so they are dropped when the cell may not be
        // modified.
        case 8:
        case 22:
        case 24:
            if (!grid_->CanEditModify()) Key = 0;
            break;
        default:
            // Printable characters are dropped for a cell that may not be modified, without the
            // beep given above for refused characters.
            if (k >= 32 && !grid_->CanEditModify()) Key = 0;
            break;
    }
    if (Key != 0) inherited::KeyPress(Key);
}

// With a grid, key-ups go to the grid instead of the edit.
void TInplaceEdit::KeyUp(uint16_t& Key, TShiftState Shift) {
    if (grid_) grid_->KeyUp(Key, Shift);
    else inherited::KeyUp(Key, Shift);
}

// A double-click in the editor counts as a double-click on the grid.
void TInplaceEdit::DblClick() {
    if (grid_) grid_->DblClick();
    else inherited::DblClick();
}

// The editor asks for Tab only when the grid handles tabs, so Tab can move between cells.
void TInplaceEdit::WMGetDlgCode(TMessage& M) {
    inherited::WMGetDlgCode(M);
    if (grid_ && grid_->GetOptions().Contains(goTabs)) M.Result |= DLGC_WANTTAB;
}

// The form's focused control becomes the grid rather than the editor; if the form refuses that,
// the focus message is not processed further.
void TInplaceEdit::WMSetFocus(TMessage& M) {
    TCustomForm* f = GetParentForm(this);
    if (f && grid_ && !f->SetFocusedControl(grid_)) return;
    if (!f || !grid_) {
        inherited::WMSetFocus(M);
        return;
    }
    // The screen's active control is the grid, so focus tracking sees the grid while typing goes
    // into the editor.
    Screen->SetActiveControl(grid_);
    // The default handler runs instead of the inherited focus step, so the edit window gets the
    // focus while the grid stays the active control.
    TWinControl::DefaultHandler(M);
}

// Losing the focus ends any mouse capture the editor holds.
void TInplaceEdit::WMKillFocus(TMessage& M) {
    inherited::WMKillFocus(M);
    CloseEditorMode();
}

void TInplaceEdit::CMCancelMode(TMessage& M) {
    inherited::CMCancelMode(M);
    // LParam names the control that started the cancel; unless that is the editor itself, its
    // capture is released.
    if (reinterpret_cast<TControl*>(M.LParam) != this) CloseEditorMode();
}

void TInplaceEdit::WMLButtonDown(TMessage& M) {
    // Double-clicks are detected from the message times: clicks at 1000 and 1300 ms with a
    // double-click time of 500 ms make the second a double-click; unsigned subtraction stays right
    // when the message time wraps around.
    uint32_t now = GetMessageTime();
    bool dbl = clickTime_ != 0 && now - clickTime_ < GetDoubleClickTime();
    // clickTime_ 0 means no pending first click, so a message time of 0 is stored as 1 to keep
    // that meaning.
    clickTime_ = now == 0 ? 1 : now;
    if (dbl) {
        // After a double-click the pending click is cleared, so a third click starts a new pair.
        clickTime_ = 0;
        M.Msg = WM_LBUTTONDBLCLK;
        WMLButtonDblClk(M);
        return;
    }
    inherited::WMLButtonDown(M);
}

// =============================================================================================
// TCustomGrid
// =============================================================================================
DBV_PUBLISHED(TCustomGrid) {
    // Declares the grid's streamed properties, each with its getter, its setter and the value
    // given last.
    b.Protected();
    b.Enum("BorderStyle", &TCustomGrid::GetBorderStyle, &TCustomGrid::SetBorderStyle, bsSingle);
    b.Int("ColCount", &TCustomGrid::GetColCount, &TCustomGrid::SetColCount, 5);
    b.Int("DefaultColWidth", &TCustomGrid::GetDefaultColWidth, &TCustomGrid::SetDefaultColWidth,
          64);
    b.Int("DefaultRowHeight", &TCustomGrid::GetDefaultRowHeight,
          &TCustomGrid::SetDefaultRowHeight, 24);
    b.Bool("DefaultDrawing", &TCustomGrid::GetDefaultDrawing, &TCustomGrid::SetDefaultDrawing,
           true);
    ColorProp(b, "FixedColor", &TCustomGrid::GetFixedColor, &TCustomGrid::SetFixedColor,
              clBtnFace);
    b.Int("FixedCols", &TCustomGrid::GetFixedCols, &TCustomGrid::SetFixedCols, 1);
    b.Int("FixedRows", &TCustomGrid::GetFixedRows, &TCustomGrid::SetFixedRows, 1);
    b.Int("GridLineWidth", &TCustomGrid::GetGridLineWidth, &TCustomGrid::SetGridLineWidth, 1);
    b.Set("Options", "TGridOptions", &TCustomGrid::GetOptions, &TCustomGrid::SetOptions,
          TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect});
    b.Int("RowCount", &TCustomGrid::GetRowCount, &TCustomGrid::SetRowCount, 5);
    b.Enum("ScrollBars", &TCustomGrid::GetScrollBars, &TCustomGrid::SetScrollBars, ssBoth);
}

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
    // The grid captures the mouse during drags, paints its whole area and takes double-clicks.
    SetControlStyle({csCaptureMouse, csOpaque, csDoubleClicks});
    // Starting bounds of 320 x 120 pixels before the owner sizes the control.
    UpdateBoundsRect(Rect(0, 0, 320, 120));
    SetTabStop(true);
    SetParentColor(false);
    SetColor(clWindow);
}

TCustomGrid::~TCustomGrid() = default;

void TCustomGrid::BeforeDestruction() {
    // The editor is a child owned by the grid: it goes with the grid's components.
    inplaceEdit_ = nullptr;
    inherited::BeforeDestruction();
}

// ---- extents ----
int TCustomGrid::GetColWidths(int Index) const {
    // Out-of-range indexes give the default width rather than throwing, so layout loops may ask
    // past the last column.
    if (Index < 0 || Index >= colCount_) return defaultColWidth_;
    // An empty vector means every column has the default width; the vector only exists once some
    // column differs.
    return colWidths_.empty() ? defaultColWidth_ : colWidths_[size_t(Index)];
}

int TCustomGrid::GetRowHeights(int Index) const {
    if (Index < 0 || Index >= rowCount_) return defaultRowHeight_;
    return rowHeights_.empty() ? defaultRowHeight_ : rowHeights_[size_t(Index)];
}

void TCustomGrid::SetColWidths(int Index, int Value) {
    // Setting a width outside the column range throws, unlike reading it.
    if (Index < 0 || Index >= colCount_) throw EInvalidGridOperation(kIndexOutOfRange);
    // Negative widths are stored as 0, which hides the column.
    if (Value < 0) Value = 0;
    // The per-column vector is created only for a width that differs from the default: with 5
    // columns of 64, setting column 2 to 80 gives {64, 64, 80, 64, 64}.
    if (colWidths_.empty()) {
        if (Value == defaultColWidth_) return;
        colWidths_.assign(size_t(colCount_), defaultColWidth_);
    }
    // An unchanged width skips the scroll, editor and repaint update.
    if (colWidths_[size_t(Index)] == Value) return;
    colWidths_[size_t(Index)] = Value;
    // ColWidthsChanged updates the scroll range, moves the editor and repaints.
    ColWidthsChanged();
}

void TCustomGrid::SetRowHeights(int Index, int Value) {
    // Same rules as column widths: throw outside the row range, clamp negatives to 0, allocate the
    // vector only for a height that differs from the default.
    if (Index < 0 || Index >= rowCount_) throw EInvalidGridOperation(kIndexOutOfRange);
    if (Value < 0) Value = 0;
    if (rowHeights_.empty()) {
        if (Value == defaultRowHeight_) return;
        rowHeights_.assign(size_t(rowCount_), defaultRowHeight_);
    }
    if (rowHeights_[size_t(Index)] == Value) return;
    rowHeights_[size_t(Index)] = Value;
    RowHeightsChanged();
}

// Every column takes the new width, also columns that had one of their own.
void TCustomGrid::SetDefaultColWidth(int Value) {
    if (Value < 0) Value = 0;
    colWidths_.clear();
    defaultColWidth_ = Value;
    ColWidthsChanged();
    InvalidateGrid();
}

void TCustomGrid::SetDefaultRowHeight(int Value) {
    if (Value < 0) Value = 0;
    // Every row takes the new height, also rows that had one of their own.
    rowHeights_.clear();
    defaultRowHeight_ = Value;
    RowHeightsChanged();
    InvalidateGrid();
}

// The line width is part of every cell's pitch, so the scroll range and the whole grid are
// recomputed.
void TCustomGrid::SetGridLineWidth(int Value) {
    if (Value < 0) Value = 0;
    if (Value == gridLineWidth_) return;
    gridLineWidth_ = Value;
    UpdateScrollRange();
    InvalidateGrid();
}

// Without a list, or past its end, every column is a tab stop.
bool TCustomGrid::GetTabStops(int Index) const {
    if (tabStops_.empty() || Index < 0 || Index >= int(tabStops_.size())) return true;
    return tabStops_[size_t(Index)];
}

// The list is created on first use with every column a tab stop, then one entry changes.
void TCustomGrid::SetTabStops(int Index, bool Value) {
    if (Index < 0 || Index >= colCount_) throw EInvalidGridOperation(kIndexOutOfRange);
    if (tabStops_.empty()) tabStops_.assign(size_t(colCount_), true);
    tabStops_[size_t(Index)] = Value;
}

// ---- counts ----
void TCustomGrid::SetColCount(int Value) {
    // The comparison runs before clamping, so a request for 0 columns on a one-column grid still
    // goes through ChangeSize with the same count.
    if (Value == colCount_) return;
    if (Value < 1) Value = 1;
    // At least one scrollable column stays: going to 1 column with 1 fixed column leaves 0 fixed
    // columns.
    if (Value <= fixedCols_) fixedCols_ = Value - 1;
    ChangeSize(Value, rowCount_);
    // With row select the anchor stays on the last column, so the selection spans the whole row.
    if (options_.Contains(goRowSelect)) {
        anchor_.X = colCount_ - 1;
        InvalidateGrid();
    }
}

void TCustomGrid::SetRowCount(int Value) {
    if (Value == rowCount_) return;
    // A grid always keeps one row: a count below one gives one, and the fixed rows shrink to
    // leave it scrollable.
    if (Value < 1) Value = 1;
    if (Value <= fixedRows_) fixedRows_ = Value - 1;
    ChangeSize(colCount_, Value);
}

void TCustomGrid::ChangeSize(int NewColCount, int NewRowCount) {
    int oldCols = colCount_, oldRows = rowCount_;
    // Only vectors that already exist are resized; new entries take the default, so a grid with
    // uniform extents keeps no vector.
    auto resize = [](std::vector<int>& v, int n, int def) {
        if (!v.empty()) v.resize(size_t(n), def);
    };
    resize(colWidths_, NewColCount, defaultColWidth_);
    resize(rowHeights_, NewRowCount, defaultRowHeight_);
    // New columns are tab stops.
    if (!tabStops_.empty()) tabStops_.resize(size_t(NewColCount), true);
    colCount_ = NewColCount;
    rowCount_ = NewRowCount;
    // Caps the fixed counts so they never exceed the new counts.
    if (fixedCols_ > colCount_) fixedCols_ = colCount_;
    if (fixedRows_ > rowCount_) fixedRows_ = rowCount_;
    // Coordinates are pulled into the new size; the lower bound min(fixed, count - 1) keeps a
    // valid cell even when no scrollable cell is left: with 3 columns and 1 fixed, X ends in 1..2.
    auto clampCoord = [&](TGridCoord& c) {
        c.X = std::clamp(c.X, std::min(fixedCols_, colCount_ - 1), colCount_ - 1);
        c.Y = std::clamp(c.Y, std::min(fixedRows_, rowCount_ - 1), rowCount_ - 1);
    };
    clampCoord(current_);
    clampCoord(anchor_);
    clampCoord(topLeft_);
    // An editor open on a cell that is gone no longer writes back to it.
    if (inplaceEditCol_ >= colCount_ || inplaceEditRow_ >= rowCount_)
        inplaceEditCol_ = inplaceEditRow_ = -1;
    // The hook runs once the counts are updated and gets the old counts; TStringGrid resizes its
    // cell storage here.
    SizeChanged(oldCols, oldRows);
    if (HandleAllocated()) {
        // The top-left cell may now leave empty space below or right of the last cell.
        TGridDrawInfo info;
        CalcDrawInfo(info);
        TGridCoord maxTL = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, info);
        topLeft_.X = std::min(topLeft_.X, maxTL.X);
        topLeft_.Y = std::min(topLeft_.Y, maxTL.Y);
    }
    UpdateScrollRange();
    InvalidateGrid();
    // An open editor is rebound and refilled for the current cell.
    if (editorMode_) InvalidateEditor();
}

// The base grid stores no cells, so nothing changes here.
void TCustomGrid::SizeChanged(int, int) {}

void TCustomGrid::SetFixedCols(int Value) {
    if (Value == fixedCols_) return;
    // Negative counts throw; a count equal to or above the column count throws too, since at least
    // one column must scroll.
    if (Value < 0) throw EInvalidGridOperation(kIndexOutOfRange);
    if (Value >= colCount_) throw EInvalidGridOperation(kFixedColTooBig);
    fixedCols_ = Value;
    // The view and the current cell start over at the first scrollable cell.
    topLeft_.X = fixedCols_;
    current_.X = fixedCols_;
    // With row select the anchor stays on the last column so the whole row is selected.
    anchor_.X = options_.Contains(goRowSelect) ? colCount_ - 1 : current_.X;
    UpdateScrollRange();
    InvalidateGrid();
}

void TCustomGrid::SetFixedRows(int Value) {
    if (Value == fixedRows_) return;
    if (Value < 0) throw EInvalidGridOperation(kIndexOutOfRange);
    if (Value >= rowCount_) throw EInvalidGridOperation(kFixedRowTooBig);
    fixedRows_ = Value;
    topLeft_.Y = fixedRows_;
    current_.Y = fixedRows_;
    // Row select only spans columns, so the row anchor simply follows the current row.
    anchor_.Y = current_.Y;
    UpdateScrollRange();
    InvalidateGrid();
}

void TCustomGrid::SetFixedColor(TColor Value) {
    if (Value == fixedColor_) return;
    fixedColor_ = Value;
    InvalidateGrid();
}

void TCustomGrid::SetBorderStyle(TBorderStyle Value) {
    if (Value == borderStyle_) return;
    borderStyle_ = Value;
    // The border comes from CreateParams, so the window is recreated to apply it.
    RecreateWnd();
}

void TCustomGrid::SetScrollBars(TScrollStyle Value) {
    if (Value == scrollBars_) return;
    scrollBars_ = Value;
    // The bars appear or hide in UpdateScrollRange, once the window exists.
    UpdateScrollRange();
}

void TCustomGrid::SetOptions(TGridOptions Value) {
    if (Value == options_) return;
    // Row select and an always shown editor exclude each other; CanEditShow refuses row select as
    // well.
    if (Value.Contains(goRowSelect)) Value.Exclude(goAlwaysShowEditor);
    options_ = Value;
    // Turning on the always shown editor opens it at once; turning off editing while the editor is
    // open closes it and writes its text back.
    if (!editorMode_) {
        if (options_.Contains(goAlwaysShowEditor)) ShowEditor();
    } else if (!options_.Contains(goEditing)) {
        HideEditor();
    }
    // Row select pins the current column to the first scrollable one and the anchor to the last,
    // so the whole row is highlighted.
    if (options_.Contains(goRowSelect)) {
        anchor_.X = colCount_ - 1;
        current_.X = fixedCols_;
    }
    UpdateScrollRange();
    InvalidateGrid();
}

// ---- current cell and view ----
void TCustomGrid::SetCol(int Value) {
    // FocusCell also moves the anchor, updates the editor and fires Click; setting the current
    // column again does nothing.
    if (Value != current_.X) FocusCell(Value, current_.Y, true);
}

void TCustomGrid::SetRow(int Value) {
    if (Value != current_.Y) FocusCell(current_.X, Value, true);
}

void TCustomGrid::SetTopRow(int Value) {
    // The top row is clamped into the scrollable rows: with 1 fixed row and 10 rows, 0 becomes 1
    // and 15 becomes 9.
    Value = std::clamp(Value, std::min(fixedRows_, rowCount_ - 1), rowCount_ - 1);
    if (Value != topLeft_.Y) MoveTopLeft(topLeft_.X, Value);
}

void TCustomGrid::SetLeftCol(int Value) {
    Value = std::clamp(Value, std::min(fixedCols_, colCount_ - 1), colCount_ - 1);
    if (Value != topLeft_.X) MoveTopLeft(Value, topLeft_.Y);
}

int TCustomGrid::GetVisibleRowCount() const {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    // Counts the fully visible rows from the top row: top row 3 with LastFullVisibleCell 7 gives
    // 5.
    return info.Vert.LastFullVisibleCell - topLeft_.Y + 1;
}

int TCustomGrid::GetVisibleColCount() const {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    return info.Horz.LastFullVisibleCell - topLeft_.X + 1;
}

int TCustomGrid::GetGridWidth() const {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    // The pixel end of the last shown cell and its line, or the client width when the cells run
    // past it.
    return info.Horz.GridBoundary;
}

int TCustomGrid::GetGridHeight() const {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    return info.Vert.GridBoundary;
}

TGridRect TCustomGrid::GetSelection() const {
    // The selection is the block between the current cell and the anchor, whichever corner each
    // holds.
    TGridRect r = GridRect(current_, anchor_);
    // With row select the block spans every scrollable column.
    if (options_.Contains(goRowSelect)) {
        r.Left = fixedCols_;
        r.Right = colCount_ - 1;
    }
    return r;
}

void TCustomGrid::SetSelection(const TGridRect& Value) {
    TGridRect old = GetSelection();
    // The given rectangle is normalised first, so reversed corners are accepted.
    TGridRect v = GridRect(Value.TopLeft(), Value.BottomRight());
    if (v.Left < 0 || v.Top < 0 || v.Right >= colCount_ || v.Bottom >= rowCount_)
        throw EInvalidGridOperation(kIndexOutOfRange);
    // The anchor takes the bottom-right and the current cell the top-left.
    anchor_ = {v.Right, v.Bottom};
    current_ = {v.Left, v.Top};
    if (options_.Contains(goRowSelect)) {
        anchor_.X = colCount_ - 1;
        current_.X = fixedCols_;
    }
    // Only the current cell is scrolled into view; the old and the new block are repainted.
    ClampInView(current_);
    SelectionMoved(old);
}

// ---- layout ----
void TCustomGrid::CalcFixedInfo(TGridDrawInfo& DrawInfo) const {
    auto fixedAxis = [&](TGridAxisDrawInfo& a, bool lines, int fixedCount, int firstCell,
                         int cellCount, bool cols) {
        // Lines take space on an axis when either the fixed or the scrollable lines of that
        // direction are on, so fixed and scrollable cells share one pitch.
        a.EffectiveLineWidth = lines ? gridLineWidth_ : 0;
        // Extents are read through the grid on demand, so the info holds a pointer to this grid
        // and reads its current extents.
        if (cols) a.GetExtent = [this](int i) { return GetColWidths(i); };
        else a.GetExtent = [this](int i) { return GetRowHeights(i); };
        a.FixedBoundary = 0;
        // With 1 fixed column of 64 and a line width of 1, FixedBoundary is 65.
        for (int i = 0; i < fixedCount; ++i) a.FixedBoundary += a.GetExtent(i) + a.EffectiveLineWidth;
        a.FixedCellCount = fixedCount;
        // Scrollable cells are laid out from the current top-left.
        a.FirstGridCell = firstCell;
        a.GridCellCount = cellCount;
    };
    fixedAxis(DrawInfo.Horz,
              options_.Contains(goFixedVertLine) || options_.Contains(goVertLine), fixedCols_,
              topLeft_.X, colCount_, true);
    fixedAxis(DrawInfo.Vert,
              options_.Contains(goFixedHorzLine) || options_.Contains(goHorzLine), fixedRows_,
              topLeft_.Y, rowCount_, false);
}

void TCustomGrid::CalcDrawInfo(TGridDrawInfo& DrawInfo) const {
    TRect c = GetClientRect();
    CalcDrawInfoXY(DrawInfo, c.Width(), c.Height());
}

// Fills the fixed part, then walks the scrollable cells against the given width and height.
void TCustomGrid::CalcDrawInfoXY(TGridDrawInfo& DrawInfo, int UseWidth, int UseHeight) const {
    CalcFixedInfo(DrawInfo);
    auto axis = [](TGridAxisDrawInfo& a, int extent) {
        a.GridExtent = extent;
        a.GridBoundary = a.FixedBoundary;
        a.FullVisBoundary = a.FixedBoundary;
        a.LastFullVisibleCell = a.FirstGridCell;
        for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
            a.GridBoundary += a.GetExtent(i) + a.EffectiveLineWidth;
            // A cell still counts as fully visible when only its trailing line falls past the
            // edge.
            if (a.GridBoundary > a.GridExtent + a.EffectiveLineWidth) {
                a.GridBoundary = a.GridExtent;
                break;
            }
            a.LastFullVisibleCell = i;
            a.FullVisBoundary = a.GridBoundary;
        }
    };
    axis(DrawInfo.Horz, UseWidth);
    axis(DrawInfo.Vert, UseHeight);
}

TGridCoord TCustomGrid::CalcMaxTopLeft(const TGridCoord& Coord,
                                       const TGridDrawInfo& DrawInfo) const {
    // Walks back from the last cell while the cells still fit below the fixed ones (the last
    // line may fall just outside, as for the cells counted shown).
    auto axis = [](const TGridAxisDrawInfo& a, int end) {
        int result = end, line = a.GridExtent + a.EffectiveLineWidth;
        for (int i = end; i >= a.FixedCellCount; --i) {
            line -= a.GetExtent(i) + a.EffectiveLineWidth;
            if (line < a.FixedBoundary) break;
            result = i;
        }
        // The result never goes below the first scrollable cell.
        return std::max(result, a.FixedCellCount);
    };
    // Without scrollable cells there is nothing to fit, and the current top-left is kept.
    if (colCount_ <= fixedCols_ || rowCount_ <= fixedRows_) return topLeft_;
    return {axis(DrawInfo.Horz, Coord.X), axis(DrawInfo.Vert, Coord.Y)};
}

TGridCoord TCustomGrid::CalcCoordFromPoint(int X, int Y, const TGridDrawInfo& DrawInfo) const {
    // The axes are resolved separately, so a point below the last row can still give a column.
    return {AxisCellAt(DrawInfo.Horz, X), AxisCellAt(DrawInfo.Vert, Y)};
}

TGridCoord TCustomGrid::MouseCoord(int X, int Y) const {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridCoord r = CalcCoordFromPoint(X, Y, info);
    // A point outside the cells on either axis gives -1 for both.
    if (r.X < 0) r.Y = -1;
    else if (r.Y < 0) r.X = -1;
    return r;
}

void TCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) const {
    TGridCoord c = MouseCoord(X, Y);
    ACol = c.X;
    ARow = c.Y;
}

TRect TCustomGrid::BoxRect(int ALeft, int ATop, int ARight, int ABottom) const {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    // Gathers the pixel span of the visible cells of a range; cells scrolled out before the view
    // are skipped, and the first invisible cell after visible ones ends the span.
    auto span = [](const TGridAxisDrawInfo& a, int first, int last, int& from, int& to) {
        from = to = -1;
        for (int i = first; i <= last; ++i) {
            int p = AxisLinePos(a, i);
            if (p < 0) {
                if (from >= 0) break;  // past the client after visible cells
                continue;
            }
            if (from < 0) from = p;
            // The span ends at the cell's edge, without the line after it.
            to = p + a.GetExtent(i);
        }
        return from >= 0;
    };
    int l, r, t, b;
    // Reversed ranges are accepted.
    if (ARight < ALeft) std::swap(ALeft, ARight);
    if (ABottom < ATop) std::swap(ATop, ABottom);
    // A range with no visible cell on either axis gives an empty rectangle, which callers treat as
    // nothing to show or paint.
    if (!span(info.Horz, ALeft, ARight, l, r) || !span(info.Vert, ATop, ABottom, t, b))
        return TRect{};
    return Rect(l, t, r, b);
}

TRect TCustomGrid::CellRect(int ACol, int ARow) const {
    // Cells outside the grid give an empty rectangle instead of throwing.
    if (ACol < 0 || ARow < 0 || ACol >= colCount_ || ARow >= rowCount_) return TRect{};
    return BoxRect(ACol, ARow, ACol, ARow);
}

void TCustomGrid::CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos,
                                  int& SizingOfs, TGridDrawInfo& FixedInfo) {
    State = gsNormal;
    Index = -1;
    TGridOptions eff = options_;
    // At design time borders can always be dragged, whatever the options say.
    if (IsDesigning()) {
        eff.Include(goColSizing);
        eff.Include(goRowSizing);
    }
    if (!eff.Contains(goColSizing) && !eff.Contains(goRowSizing)) return;
    auto axisState = [&](const TGridAxisDrawInfo& a, int pos, TGridState newState) {
        // A line is grabbed within a band of at least 7 pixels around it.
        int line = a.FixedBoundary, range = a.EffectiveLineWidth, back = 0;
        if (range < 7) {
            range = 7;
            back = (range - a.EffectiveLineWidth) >> 1;
        }
        for (int i = a.FirstGridCell; i < a.GridCellCount; ++i) {
            // line is now the right or bottom edge of cell i, where its grid line begins.
            line += a.GetExtent(i);
            if (line > a.GridBoundary) break;
            if (pos >= line - back && pos <= line - back + range) {
                State = newState;
                // SizingOfs keeps the distance between the pointer and the line, so the line does
                // not jump to the pointer when the drag starts.
                SizingPos = line;
                SizingOfs = line - pos;
                Index = i;
                return;
            }
            line += a.EffectiveLineWidth;
        }
        // When the cells run past the client, the client's edge sizes the first cell that is not
        // fully shown.
        if (a.GridBoundary == a.GridExtent && pos >= a.GridExtent - back && pos <= a.GridExtent) {
            State = newState;
            SizingPos = a.GridExtent;
            SizingOfs = a.GridExtent - pos;
            Index = a.LastFullVisibleCell + 1;
        }
    };
    TGridDrawInfo& d = FixedInfo;
    // The extents are set to the client size here, overriding what the caller's info held.
    d.Vert.GridExtent = GetClientHeight();
    d.Horz.GridExtent = GetClientWidth();
    // Columns are sized in the fixed rows, rows in the fixed columns.
    if (X > d.Horz.FixedBoundary && eff.Contains(goColSizing)) {
        // Columns are sized only from inside the fixed rows: a point below them does not start a
        // column drag.
        if (Y >= d.Vert.FixedBoundary) return;
        axisState(d.Horz, X, gsColSizing);
    } else if (Y > d.Vert.FixedBoundary && eff.Contains(goRowSizing)) {
        // Rows are sized only from inside the fixed columns.
        if (X >= d.Horz.FixedBoundary) return;
        axisState(d.Vert, Y, gsRowSizing);
    }
}

int TCustomGrid::ResizeLine(const TGridAxisDrawInfo& AxisInfo) {
    int line = AxisInfo.FixedBoundary;
    for (int i = AxisInfo.FirstGridCell; i < sizingIndex_; ++i)
        line += AxisInfo.GetExtent(i) + AxisInfo.EffectiveLineWidth;
    return sizingPos_ - line;
}

// ---- update lock ----
void TCustomGrid::BeginUpdate() { ++updateLock_; }

void TCustomGrid::EndUpdate() {
    // Extra EndUpdate calls without a matching BeginUpdate are ignored.
    if (updateLock_ <= 0) return;
    // Locks nest; only the last EndUpdate applies the work deferred while locked, as one scroll
    // update and one full repaint.
    if (--updateLock_ == 0 && updatePending_) {
        updatePending_ = false;
        UpdateScrollRange();
        InvalidateGrid();
    }
}

// ---- invalidation ----
void TCustomGrid::InvalidateGridRect(const TGridRect& ARect) {
    // Without a window there is nothing on screen to repaint.
    if (!HandleAllocated()) return;
    // While locked, a partial repaint turns into a full one after EndUpdate.
    if (updateLock_ > 0) {
        updatePending_ = true;
        return;
    }
    TRect r = BoxRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom);
    // A block with no visible cell repaints nothing.
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // The lines right of and below the block belong to it.
    r.Right += gridLineWidth_;
    r.Bottom += gridLineWidth_;
    InvalidateClientRect(r);
}

void TCustomGrid::InvalidateCell(int ACol, int ARow) { InvalidateGridRect({ACol, ARow, ACol, ARow}); }
// Whole columns and rows include the fixed cells.
void TCustomGrid::InvalidateCol(int ACol) { InvalidateGridRect({ACol, 0, ACol, rowCount_ - 1}); }
void TCustomGrid::InvalidateRow(int ARow) { InvalidateGridRect({0, ARow, colCount_ - 1, ARow}); }

void TCustomGrid::InvalidateGrid() {
    // While locked, the repaint waits for the last EndUpdate.
    if (updateLock_ > 0) {
        updatePending_ = true;
        return;
    }
    Invalidate();
}

// ---- moving the current cell ----
void TCustomGrid::MoveCurrent(int ACol, int ARow, bool MoveAnchor, bool Show) {
    // Moving outside the grid throws; fixed cells are accepted here.
    if (ACol < 0 || ARow < 0 || ACol >= colCount_ || ARow >= rowCount_)
        throw EInvalidGridOperation(kIndexOutOfRange);
    // SelectCell may refuse the move, which leaves the current cell, the selection and the view
    // unchanged.
    if (!SelectCell(ACol, ARow)) return;
    TGridRect oldSel = GetSelection();
    TGridCoord oldCur = current_;
    current_ = {ACol, ARow};
    // Leaving the cell closes the editor and writes its text back, unless the editor is always
    // shown.
    if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
    // Without range select the anchor always follows the current cell, so the selection stays one
    // cell.
    if (MoveAnchor || !options_.Contains(goRangeSelect)) {
        anchor_ = current_;
        if (options_.Contains(goRowSelect)) anchor_.X = colCount_ - 1;
    }
    // With row select the current column stays on the first scrollable column.
    if (options_.Contains(goRowSelect)) current_.X = fixedCols_;
    if (Show) ClampInView(current_);
    SelectionMoved(oldSel);
    InvalidateCell(oldCur.X, oldCur.Y);
    InvalidateCell(current_.X, current_.Y);
    // An always shown editor follows the current cell (typing goes to the current cell).
    if (editorMode_ && options_.Contains(goAlwaysShowEditor)) UpdateEdit();
}

void TCustomGrid::MoveColRow(int ACol, int ARow, bool MoveAnchor, bool Show) {
    // The same move as MoveCurrent.
    MoveCurrent(ACol, ARow, MoveAnchor, Show);
}

void TCustomGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
    // Order matters: the cell moves, the editor follows, then Click fires, so handlers see the new
    // cell and editor.
    MoveCurrent(ACol, ARow, MoveAnchor, true);
    UpdateEdit();
    Click();
}

void TCustomGrid::MoveAnchor(const TGridCoord& NewAnchor) {
    // Without range select, extending the selection just moves the current cell.
    if (!options_.Contains(goRangeSelect)) {
        MoveCurrent(NewAnchor.X, NewAnchor.Y, true, true);
        return;
    }
    TGridRect oldSel = GetSelection();
    anchor_ = NewAnchor;
    if (options_.Contains(goRowSelect)) anchor_.X = colCount_ - 1;
    // The anchor is the end being dragged, so it is the one scrolled into view.
    ClampInView(NewAnchor);
    SelectionMoved(oldSel);
}

void TCustomGrid::SelectionMoved(const TGridRect& OldSel) {
    // The old and the new block are both repainted, so cells leaving and entering the selection
    // update.
    InvalidateGridRect(OldSel);
    InvalidateGridRect(GetSelection());
}

void TCustomGrid::ClampInView(const TGridCoord& Coord) {
    // Without a window there is no view to scroll.
    if (!HandleAllocated()) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridCoord tl = topLeft_;
    // The smallest top-left that still shows the cell fully.
    TGridCoord maxTL = CalcMaxTopLeft(Coord, info);
    auto axis = [](const TGridAxisDrawInfo& a, int c, int first, int maxFirst) {
        // Fixed cells are always shown, so they never scroll the view.
        if (c < a.FixedCellCount) return first;
        // A cell above or left of the view becomes the first shown one.
        if (c < first) return c;
        // A cell past the last fully shown one scrolls the view just far enough: with top 3, last
        // full 7 and maxTL 6, cell 9 gives top-left 6; the view never moves back here.
        if (c > a.LastFullVisibleCell) return std::max(maxFirst, first);
        return first;
    };
    tl.X = axis(info.Horz, Coord.X, topLeft_.X, maxTL.X);
    tl.Y = axis(info.Vert, Coord.Y, topLeft_.Y, maxTL.Y);
    if (!(tl == topLeft_)) MoveTopLeft(tl.X, tl.Y);
}

void TCustomGrid::MoveTopLeft(int ALeft, int ATop) {
    // The same top-left changes nothing; the values are not clamped here, callers clamp them.
    if (ALeft == topLeft_.X && ATop == topLeft_.Y) return;
    TGridCoord old = topLeft_;
    topLeft_ = {ALeft, ATop};
    TopLeftMoved(old);
}

void TCustomGrid::TopLeftMoved(const TGridCoord& OldTopLeft) {
    // The thumb follows first, then the pixels scroll, the editor moves to its cell's new place
    // and the TopLeftChanged hook runs.
    UpdateScrollPos();
    ScrollData(OldTopLeft.X - topLeft_.X, OldTopLeft.Y - topLeft_.Y);
    UpdateEdit();
    TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {}

void TCustomGrid::ScrollData(int DX, int DY) {
    // Without a window nothing is scrolled; while locked a full repaint is deferred instead.
    if (!HandleAllocated()) return;
    if (updateLock_ > 0) {
        updatePending_ = true;
        return;
    }
    TGridDrawInfo info;
    CalcDrawInfo(info);
    // Pixels the cells between the old and the new top-left take up.
    auto pixels = [](const TGridAxisDrawInfo& a, int first, int count) {
        int from = count < 0 ? first : first - count, to = count < 0 ? first - count : first;
        int px = 0;
        for (int i = from; i < to; ++i) px += a.GetExtent(i) + a.EffectiveLineWidth;
        return count < 0 ? -px : px;
    };
    TRect client = GetClientRect();
    if (DX != 0) {
        int px = pixels(info.Horz, topLeft_.X, DX);
        // Only the area past the fixed columns scrolls, so the fixed columns stay in place.
        TRect area = Rect(info.Horz.FixedBoundary, 0, client.Right, client.Bottom);
        // A shift at least as wide as the area leaves nothing to reuse, so the area is repainted
        // instead of scrolled.
        if (std::abs(px) >= area.Width()) InvalidateClientRect(area);
        else ScrollWindow(GetHandle(), px, 0, &area, &area);
    }
    if (DY != 0) {
        int px = pixels(info.Vert, topLeft_.Y, DY);
        // Only the area below the fixed rows scrolls vertically.
        TRect area = Rect(0, info.Vert.FixedBoundary, client.Right, client.Bottom);
        if (std::abs(px) >= area.Height()) InvalidateClientRect(area);
        else ScrollWindow(GetHandle(), 0, px, &area, &area);
    }
}

// ---- scroll bars ----
void TCustomGrid::UpdateScrollRange() {
    // Without a window there are no bars; CreateWnd calls this again once the window exists.
    if (!HandleAllocated()) return;
    if (updateLock_ > 0) {
        updatePending_ = true;
        return;
    }
    HWND h = GetHandle();
    // Showing or hiding a bar changes the client size, which may change the range: two
    // rounds settle it.
    for (int round = 0; round < 3; ++round) {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        TGridCoord maxTL = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, info);
        // Each bar is wanted by the ScrollBars setting and shown only when the view can scroll on
        // its axis.
        bool vert = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
        bool horz = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
        bool vWas = IsScrollBarShown(h, SB_VERT), hWas = IsScrollBarShown(h, SB_HORZ);
        // The range runs from the first scrollable row to the largest top row; a range of 0 to 0
        // hides the bar.
        if (vert && maxTL.Y > fixedRows_) SetScrollRange(h, SB_VERT, fixedRows_, maxTL.Y, true);
        else SetScrollRange(h, SB_VERT, 0, 0, true);
        if (horz && maxTL.X > fixedCols_) SetScrollRange(h, SB_HORZ, fixedCols_, maxTL.X, true);
        else SetScrollRange(h, SB_HORZ, 0, 0, true);
        UpdateNonClientInsets();
        // The loop ends as soon as no bar changed its visibility, since the client size is then
        // settled.
        if (vWas == IsScrollBarShown(h, SB_VERT) && hWas == IsScrollBarShown(h, SB_HORZ)) break;
    }
    // The view may now start past what is needed to show the last cells.
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridCoord maxTL = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, info);
    // Pulls the top-left back when the bigger client leaves empty space after the last cells.
    if (topLeft_.X > maxTL.X || topLeft_.Y > maxTL.Y)
        MoveTopLeft(std::min(topLeft_.X, maxTL.X), std::min(topLeft_.Y, maxTL.Y));
    UpdateScrollPos();
}

void TCustomGrid::UpdateScrollPos() {
    if (!HandleAllocated()) return;
    HWND h = GetHandle();
    // The thumb position is the top-left index itself, matching a range that starts at the fixed
    // count; it is set only when it differs.
    if (IsScrollBarShown(h, SB_VERT) && GetScrollPos(h, SB_VERT) != topLeft_.Y)
        SetScrollPos(h, SB_VERT, topLeft_.Y, true);
    if (IsScrollBarShown(h, SB_HORZ) && GetScrollPos(h, SB_HORZ) != topLeft_.X)
        SetScrollPos(h, SB_HORZ, topLeft_.X, true);
}

void TCustomGrid::ModifyScrollBar(int ScrollBar, int ScrollCode, int Pos) {
    if (!HandleAllocated()) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridCoord maxTL = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, info);
    bool vert = ScrollBar == SB_VERT;
    const TGridAxisDrawInfo& a = vert ? info.Vert : info.Horz;
    int first = vert ? topLeft_.Y : topLeft_.X;
    int fixed = vert ? fixedRows_ : fixedCols_;
    int last = vert ? maxTL.Y : maxTL.X;
    // A page is the number of fully visible cells, at least 1: top 3 with last full cell 7 gives
    // 5.
    int page = std::max(1, a.LastFullVisibleCell - first + 1);
    int v = first;
    switch (ScrollCode) {
        case SB_LINEUP: v = first - 1; break;
        case SB_LINEDOWN: v = first + 1; break;
        case SB_PAGEUP: v = first - page; break;
        case SB_PAGEDOWN: v = first + page; break;
        // Dragging the thumb scrolls live only with goThumbTracking; otherwise the view moves when
        // the thumb is released.
        case SB_THUMBTRACK:
            if (!options_.Contains(goThumbTracking)) return;
            v = Pos;
            break;
        case SB_THUMBPOSITION: v = Pos; break;
        case SB_TOP: v = fixed; break;
        case SB_BOTTOM: v = last; break;
        default: return;
    }
    // The result stays between the first scrollable cell and the largest top-left; max keeps that
    // range valid when nothing can scroll.
    v = std::clamp(v, fixed, std::max(fixed, last));
    if (vert) MoveTopLeft(topLeft_.X, v);
    else MoveTopLeft(v, topLeft_.Y);
}

void TCustomGrid::WMVScroll(TMessage& M) {
    // Both bars share ModifyScrollBar; the message is marked handled.
    TWMScroll s(M);
    ModifyScrollBar(SB_VERT, s.ScrollCode(), s.Pos());
    M.Result = 0;
}

void TCustomGrid::WMHScroll(TMessage& M) {
    TWMScroll s(M);
    ModifyScrollBar(SB_HORZ, s.ScrollCode(), s.Pos());
    M.Result = 0;
}

bool TCustomGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
    // If a handler took the wheel it is done; otherwise the current row moves one down, which
    // scrolls it into view.
    if (inherited::DoMouseWheelDown(Shift, MousePos)) return true;
    if (current_.Y < rowCount_ - 1) SetRow(current_.Y + 1);
    // The wheel counts as handled even on the last row.
    return true;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
    if (inherited::DoMouseWheelUp(Shift, MousePos)) return true;
    // Up stops at the first scrollable row.
    if (current_.Y > fixedRows_) SetRow(current_.Y - 1);
    return true;
}

// ---- editor ----
TInplaceEdit* TCustomGrid::CreateEditor() { return Create<TInplaceEdit>(this); }

// By default every key is accepted for the editor and the grid.
bool TCustomGrid::CanEditAcceptKey(char) { return true; }
bool TCustomGrid::CanGridAcceptKey(uint16_t, TShiftState) { return true; }
// The flag is set true each time UpdateEdit fills the editor for a cell.
bool TCustomGrid::CanEditModify() { return canEditModify_; }

// The editor shows only with goEditing, without row select, in editor mode, at run time, with a
// window, and when the editor is always shown or the grid is the active control.
bool TCustomGrid::CanEditShow() {
    return options_.Contains(goEditing) && !options_.Contains(goRowSelect) && editorMode_ &&
           !IsDesigning() && HandleAllocated() &&
           (options_.Contains(goAlwaysShowEditor) || IsActiveControl());
}

// The base grid has no cell texts or masks and no edit limit; descendants supply them.
std::string TCustomGrid::GetEditText(int, int) { return {}; }
void TCustomGrid::SetEditText(int, int, const std::string&) {}
std::string TCustomGrid::GetEditMask(int, int) { return {}; }
int TCustomGrid::GetEditLimit() { return 0; }

// Turning the mode off writes the text back and hides the editor.
void TCustomGrid::SetEditorMode(bool Value) {
    if (!Value) {
        HideEditor();
    } else {
        ShowEditor();
        // After showing, the caret goes to the end of the text instead of the whole text being
        // selected, as UpdateEdit leaves it.
        if (inplaceEdit_) inplaceEdit_->Deselect();
    }
}

void TCustomGrid::ShowEditor() {
    // The mode is set before UpdateEdit, which reads it through CanEditShow; the editor appears
    // only when every other condition holds.
    editorMode_ = true;
    UpdateEdit();
}

void TCustomGrid::ShowEditorChar(char Ch) {
    ShowEditor();
    // When the editor did not appear, the character is not sent.
    if (!inplaceEdit_ || !inplaceEdit_->Visible()) return;
    // The character goes to the window that took the focus with the editor (an editor that
    // forwards to another control shows that control).
    HWND target = ::win::GetFocus();
    // When the focus is on no window or on the grid itself, the character goes to the editor's
    // window.
    if (target == 0 || (HandleAllocated() && target == GetHandle()))
        target = inplaceEdit_->HandleAllocated() ? inplaceEdit_->GetHandle() : 0;
    // Posting lets the character arrive after the focus change has been processed; only the low
    // byte of the character is sent.
    if (target) PostMessage(target, WM_CHAR, WPARAM(static_cast<unsigned char>(Ch)), 0);
}

void TCustomGrid::HideEditor() {
    // The mode is cleared before the editor hides, so a later UpdateEdit does not reopen it.
    editorMode_ = false;
    HideEdit();
}

void TCustomGrid::InvalidateEditor() {
    // Unbinding forces UpdateEdit to refill the editor even when the current cell is the same.
    inplaceEditCol_ = -1;
    inplaceEditRow_ = -1;
    UpdateEdit();
}

void TCustomGrid::UpdateEdit() {
    // When the editor may not show, it is neither created nor moved.
    if (!CanEditShow()) return;
    auto fill = [&] {
        // Not yet bound to the cell while it is filled, so the texts set on the way are not
        // written back.
        inplaceEditCol_ = inplaceEditRow_ = -1;
        inplaceEdit_->UpdateContents();
        inplaceEditCol_ = current_.X;
        inplaceEditRow_ = current_.Y;
        canEditModify_ = true;
        // Each filled editor starts with its whole text selected.
        inplaceEdit_->SelectAll();
    };
    if (!inplaceEdit_) {
        // The editor is created on first need.
        inplaceEdit_ = CreateEditor();
        inplaceEdit_->SetGrid(this);
        inplaceEdit_->SetParent(this);
        fill();
    } else if (current_.X != inplaceEditCol_ || current_.Y != inplaceEditRow_) {
        HideEdit();
        fill();
    }
    // Checked again because filling calls GetEditText and GetEditMask, which descendants override;
    // an empty CellRect for an off-screen cell hides the editor.
    if (CanEditShow()) inplaceEdit_->Move(CellRect(current_.X, current_.Y));
}

void TCustomGrid::UpdateText() {
    // Writes only while the editor is bound to a cell, so texts set during filling are not stored.
    if (inplaceEdit_ && inplaceEditCol_ != -1 && inplaceEditRow_ != -1)
        SetEditText(inplaceEditCol_, inplaceEditRow_, inplaceEdit_->GetText());
}

void TCustomGrid::HideEdit() {
    if (!inplaceEdit_) return;
    // If storing the text throws, the editor is still unbound and hidden before the error goes on.
    try {
        UpdateText();
    } catch (...) {
        inplaceEditCol_ = inplaceEditRow_ = -1;
        inplaceEdit_->Hide();
        throw;
    }
    inplaceEditCol_ = inplaceEditRow_ = -1;
    inplaceEdit_->Hide();
}

// ---- steps with a default ----
void TCustomGrid::DrawCell(int, int, TRect, TGridDrawState) {}

// By default every cell may become current.
bool TCustomGrid::SelectCell(int, int) { return true; }

void TCustomGrid::ColumnMoved(int, int) {}
void TCustomGrid::RowMoved(int, int) {}

// Order matters: the scroll range first, then the editor takes its cell's new rectangle, then a
// full repaint.
void TCustomGrid::ColWidthsChanged() {
    UpdateScrollRange();
    UpdateEdit();
    InvalidateGrid();
}

void TCustomGrid::RowHeightsChanged() {
    UpdateScrollRange();
    UpdateEdit();
    InvalidateGrid();
}

// By default fixed columns can be neither dragged nor dropped onto.
bool TCustomGrid::BeginColumnDrag(int& Origin, int& Destination, TPoint) {
    return Origin >= fixedCols_ && Destination >= fixedCols_;
}
// The drop target must be a scrollable column inside the grid.
bool TCustomGrid::CheckColumnDrag(int&, int& Destination, TPoint) {
    return Destination >= fixedCols_ && Destination < colCount_;
}
bool TCustomGrid::EndColumnDrag(int&, int& Destination, TPoint) {
    return Destination >= fixedCols_ && Destination < colCount_;
}
// The same rules for rows: fixed rows can be neither dragged nor dropped onto.
bool TCustomGrid::BeginRowDrag(int& Origin, int& Destination, TPoint) {
    return Origin >= fixedRows_ && Destination >= fixedRows_;
}
bool TCustomGrid::CheckRowDrag(int&, int& Destination, TPoint) {
    return Destination >= fixedRows_ && Destination < rowCount_;
}
bool TCustomGrid::EndRowDrag(int&, int& Destination, TPoint) {
    return Destination >= fixedRows_ && Destination < rowCount_;
}

void TCustomGrid::MoveColumn(int FromIndex, int ToIndex) {
    // Moving a column onto itself does nothing; indexes outside the grid throw.
    if (FromIndex == ToIndex) return;
    if (FromIndex < 0 || ToIndex < 0 || FromIndex >= colCount_ || ToIndex >= colCount_)
        throw EInvalidGridOperation(kIndexOutOfRange);
    // Moves one entry from FromIndex to ToIndex, shifting the entries in between; storage that
    // does not exist stays absent.
    auto moveItem = [&](auto& v) {
        if (v.empty()) return;
        auto item = v[size_t(FromIndex)];
        v.erase(v.begin() + FromIndex);
        v.insert(v.begin() + ToIndex, item);
    };
    moveItem(colWidths_);
    if (!tabStops_.empty()) {
        bool t = tabStops_[size_t(FromIndex)];
        tabStops_.erase(tabStops_.begin() + FromIndex);
        tabStops_.insert(tabStops_.begin() + ToIndex, t);
    }
    // The current column follows the moved one.
    auto follow = [&](int& c) {
        // Columns between the two indexes shift by one: moving 1 to 4 takes column 1 to 4 and
        // column 3 to 2; moving 4 to 1 takes column 2 to 3.
        if (c == FromIndex) c = ToIndex;
        else if (FromIndex < c && ToIndex >= c) --c;
        else if (FromIndex > c && ToIndex <= c) ++c;
    };
    // With row select the current column stays pinned to the first scrollable one.
    if (!options_.Contains(goRowSelect)) {
        follow(current_.X);
        follow(anchor_.X);
    }
    // An open editor's text belongs to its cell wherever the cell went.
    if (inplaceEditCol_ >= 0) follow(inplaceEditCol_);
    // The hook runs after the grid's own state moved; TStringGrid moves its cells here.
    ColumnMoved(FromIndex, ToIndex);
    InvalidateGrid();
    // An open editor is refilled for the cell now current.
    if (editorMode_) InvalidateEditor();
}

void TCustomGrid::MoveRow(int FromIndex, int ToIndex) {
    if (FromIndex == ToIndex) return;
    if (FromIndex < 0 || ToIndex < 0 || FromIndex >= rowCount_ || ToIndex >= rowCount_)
        throw EInvalidGridOperation(kIndexOutOfRange);
    // Moves the row's own height along with it, when heights are stored.
    if (!rowHeights_.empty()) {
        int h = rowHeights_[size_t(FromIndex)];
        rowHeights_.erase(rowHeights_.begin() + FromIndex);
        rowHeights_.insert(rowHeights_.begin() + ToIndex, h);
    }
    auto follow = [&](int& c) {
        if (c == FromIndex) c = ToIndex;
        else if (FromIndex < c && ToIndex >= c) --c;
        else if (FromIndex > c && ToIndex <= c) ++c;
    };
    // The current row, the anchor and a bound editor row follow the moved row as columns do above.
    follow(current_.Y);
    follow(anchor_.Y);
    if (inplaceEditRow_ >= 0) follow(inplaceEditRow_);
    RowMoved(FromIndex, ToIndex);
    InvalidateGrid();
    if (editorMode_) InvalidateEditor();
}

bool TCustomGrid::IsActiveControl() {
    // Inside a form, only the form's active control counts.
    if (TCustomForm* f = GetParentForm(this)) return f->GetActiveControl() == this;
    HWND focus = ::win::GetFocus();
    if (!HandleAllocated()) return false;
    HWND mine = GetHandle();
    // Without a form, the grid is active when the focused window is the grid or one of its
    // children, such as the editor.
    while (focus != 0 && IsWindow(focus)) {
        if (focus == mine) return true;
        focus = ::win::GetParent(focus);
    }
    return false;
}

// ---- painting ----
void TCustomGrid::DrawCells(int ACol, int ARow, int StartX, int StartY, int StopX, int StopY,
                            TColor AColor, TGridDrawState IncludeDrawState) {
    // Paints one block of cells: ACol, ARow name its first cell, StartX, StartY its pixel origin,
    // StopX, StopY where it ends; AColor is its background.
    TCanvas* c = GetCanvas();
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TRect clip = c->GetClipRect();
    TGridRect sel = GetSelection();
    bool active = IsActiveControl();
    bool designing = IsDesigning();
    int hLine = info.Horz.EffectiveLineWidth, vLine = info.Vert.EffectiveLineWidth;
    bool fixedCell = IncludeDrawState.Contains(gdFixed);
    int y = StartY;
    // Rows are laid out until the stop edge or the last row, whichever comes first.
    for (int row = ARow; y < StopY && row < rowCount_; ++row) {
        int h = GetRowHeights(row);
        TRect where;
        where.Top = y;
        where.Bottom = y + h;
        int x = StartX;
        // Rows outside the clip rectangle are skipped, but y still advances below.
        if (where.Bottom > clip.Top && where.Top < clip.Bottom) {
            for (int col = ACol; x < StopX && col < colCount_; ++col) {
                int w = GetColWidths(col);
                where.Left = x;
                where.Right = x + w;
                // Cells with no area, or outside the clip rectangle, are not drawn.
                if (where.Right > where.Left && where.Bottom > where.Top &&
                    RectsIntersect(where, clip)) {
                    TGridDrawState st = IncludeDrawState;
                    // The focused look is given only while the grid is the active control.
                    if (active && row == current_.Y && col == current_.X) st.Include(gdFocused);
                    if (PointInGridRect(col, row, sel)) st.Include(gdSelected);
                    if (defaultDrawing_) {
                        c->GetFont()->Assign(GetFont());
                        c->GetBrush()->SetStyle(bsSolid);
                        // Selected non-fixed cells are highlighted at run time; the focused cell
                        // among them only with goDrawFocusSelected or row select.
                        bool highlight =
                            !fixedCell && st.Contains(gdSelected) &&
                            (!st.Contains(gdFocused) || options_.Contains(goDrawFocusSelected) ||
                             options_.Contains(goRowSelect)) &&
                            !designing;
                        if (highlight) {
                            c->GetBrush()->SetColor(clHighlight);
                            c->GetFont()->SetColor(clHighlightText);
                        } else {
                            // A cell that is not highlighted keeps the grid's font colour on the
                            // block's background.
                            c->GetBrush()->SetColor(AColor);
                        }
                        c->FillRect(where);
                    }
                    // DrawCell runs after the background, so descendants and OnDrawCell draw over
                    // it.
                    DrawCell(col, row, where, st);
                    // Fixed cells get a raised edge when 3D is on and both fixed line options are
                    // set.
                    if (defaultDrawing_ && fixedCell && GetCtl3D() &&
                        options_.Contains(goFixedVertLine) && options_.Contains(goFixedHorzLine)) {
                        TRect e = where;
                        c->DrawEdge(e, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
                        e = where;
                        c->DrawEdge(e, BDR_RAISEDINNER, BF_TOPLEFT);
                    }
                    // The focused cell gets a focus rectangle unless an always shown editor
                    // covers it.
                    bool editorCovers = options_.Contains(goEditing) &&
                                        options_.Contains(goAlwaysShowEditor);
                    if (defaultDrawing_ && !designing && st.Contains(gdFocused) &&
                        !editorCovers && !options_.Contains(goRowSelect)) {
                        c->GetBrush()->SetStyle(bsSolid);
                        c->GetBrush()->SetColor(GetColor());
                        c->DrawFocusRect(where);
                    }
                }
                // The next cell starts after this one's line.
                x = where.Right + hLine;
            }
        }
        // The next row starts after this one's line.
        y = where.Bottom + vLine;
    }
}

void TCustomGrid::Paint() {
    TCanvas* c = GetCanvas();
    TGridDrawInfo info;
    CalcDrawInfo(info);
    const TGridAxisDrawInfo& H = info.Horz;
    const TGridAxisDrawInfo& V = info.Vert;
    TRect client = GetClientRect();
    int lineW = gridLineWidth_;
    // Lines first: the cells paint over the rest of the area.
    auto drawLines = [&](bool vertLines, bool horzLines, int colFrom, int colTo, int rowFrom,
                         int rowTo, int x0, int y0, int x1, int y1, TColor color) {
        // With no line width there are no lines to draw.
        if (lineW <= 0) return;
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(color);
        if (vertLines) {
            int x = x0;
            // A line follows each cell: x moves by the cell's width and the line is filled there,
            // until the region's right edge.
            for (int col = colFrom; col < colTo && x < x1; ++col) {
                x += GetColWidths(col);
                c->FillRect(Rect(x, y0, x + lineW, y1));
                x += H.EffectiveLineWidth;
            }
        }
        if (horzLines) {
            int y = y0;
            for (int row = rowFrom; row < rowTo && y < y1; ++row) {
                y += GetRowHeights(row);
                c->FillRect(Rect(x0, y, x1, y + lineW));
                y += V.EffectiveLineWidth;
            }
        }
    };
    // Scrollable cells get light lines, fixed cells dark ones.
    TColor lineColor = clSilver, fixedLineColor = clBlack;
    bool fv = options_.Contains(goFixedVertLine), fh = options_.Contains(goFixedHorzLine);
    bool sv = options_.Contains(goVertLine), sh = options_.Contains(goHorzLine);
    // The boundaries end the cell area where the last shown cell ends or at the client edge.
    int gridRight = H.GridBoundary, gridBottom = V.GridBoundary;
    // Fixed rows across all shown columns, fixed columns down all shown rows.
    drawLines(fv, fh, 0, fixedCols_, 0, fixedRows_, 0, 0, H.FixedBoundary, V.FixedBoundary,
              fixedLineColor);
    drawLines(fv, fh, topLeft_.X, colCount_, 0, fixedRows_, H.FixedBoundary, 0, gridRight,
              V.FixedBoundary, fixedLineColor);
    drawLines(fv, fh, 0, fixedCols_, topLeft_.Y, rowCount_, 0, V.FixedBoundary, H.FixedBoundary,
              gridBottom, fixedLineColor);
    drawLines(sv, sh, topLeft_.X, colCount_, topLeft_.Y, rowCount_, H.FixedBoundary,
              V.FixedBoundary, gridRight, gridBottom, lineColor);

    // The cells follow in the same four regions; only the scrollable ones take the grid's colour
    // and no fixed state.
    DrawCells(0, 0, 0, 0, H.FixedBoundary, V.FixedBoundary, fixedColor_, {gdFixed});
    DrawCells(topLeft_.X, 0, H.FixedBoundary, 0, gridRight, V.FixedBoundary, fixedColor_,
              {gdFixed});
    DrawCells(0, topLeft_.Y, 0, V.FixedBoundary, H.FixedBoundary, gridBottom, fixedColor_,
              {gdFixed});
    DrawCells(topLeft_.X, topLeft_.Y, H.FixedBoundary, V.FixedBoundary, gridRight, gridBottom,
              GetColor(), {});

    // The area right of and below the cells.
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    // Space right of and below the last cells is filled with the grid's colour.
    if (gridRight < client.Right) c->FillRect(Rect(gridRight, 0, client.Right, client.Bottom));
    if (gridBottom < client.Bottom) c->FillRect(Rect(0, gridBottom, gridRight, client.Bottom));
    // The move marker and the sizing line go over the cells.
    if (gridState_ == gsRowMoving || gridState_ == gsColMoving) DrawMove();
    if (gridState_ == gsRowSizing || gridState_ == gsColSizing) DrawSizingLine(info);
}

void TCustomGrid::DrawSizingLine(const TGridDrawInfo& DrawInfo) {
    // The sizing line is drawn live by painting: the new extent is applied on release, so
    // the line marks the pending position.
    TCanvas* c = GetCanvas();
    c->GetPen()->SetColor(clBlack);
    // A row line spans the shown columns, a column line the shown rows.
    if (gridState_ == gsRowSizing) {
        c->MoveTo(0, sizingPos_);
        c->LineTo(DrawInfo.Horz.GridBoundary, sizingPos_);
    } else if (gridState_ == gsColSizing) {
        c->MoveTo(sizingPos_, 0);
        c->LineTo(sizingPos_, DrawInfo.Vert.GridBoundary);
    }
}

void TCustomGrid::DrawMove() {
    // Marks where the moved row or column would be dropped.
    TRect r = gridState_ == gsRowMoving ? BoxRect(0, movePos_, colCount_ - 1, movePos_)
                                        : BoxRect(movePos_, 0, movePos_, rowCount_ - 1);
    // A target that is not shown gets no marker.
    if (r.Width() <= 0 || r.Height() <= 0) return;
    TCanvas* c = GetCanvas();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(clBlack);
    if (gridState_ == gsRowMoving) {
        // The marker sits on the side the item moves toward: dropping after its origin marks the
        // bottom edge, otherwise the top, as a 2-pixel bar.
        int y = movePos_ > moveIndex_ ? r.Bottom : r.Top;
        c->FillRect(Rect(r.Left, std::max(0, y - 1), r.Right, y + 1));
    } else {
        // The same for columns: right edge when moving right, left edge otherwise.
        int x = movePos_ > moveIndex_ ? r.Right : r.Left;
        c->FillRect(Rect(std::max(0, x - 1), r.Top, x + 1, r.Bottom));
    }
}

// ---- window ----
void TCustomGrid::CreateParams(TCreateParams& Params) {
    inherited::CreateParams(Params);
    // Children are clipped from the grid's painting, so the editor is not painted over.
    Params.Style |= WS_TABSTOP | WS_CLIPCHILDREN;
    // The window styles follow the ScrollBars setting; the bars still show only when
    // UpdateScrollRange gives them a range.
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) Params.Style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) Params.Style |= WS_HSCROLL;
    // The window class takes double-click messages.
    Params.ClassStyle |= CS_DBLCLKS;
    // A single border is a sunken client edge with 3D on, a plain border otherwise.
    if (borderStyle_ == bsSingle) {
        if (GetCtl3D()) Params.ExStyle |= WS_EX_CLIENTEDGE;
        else Params.Style |= WS_BORDER;
    }
}

void TCustomGrid::CreateWnd() {
    inherited::CreateWnd();
    // Calls made before the window existed returned early, so the scroll range is set up now.
    UpdateScrollRange();
}

void TCustomGrid::WMSize(TMessage& M) {
    inherited::WMSize(M);
    // Showing or hiding a bar in UpdateScrollRange resizes the client and sends this message
    // again; the flag stops that re-entry and is cleared if the update throws.
    if (!sizing_) {
        sizing_ = true;
        try {
            UpdateScrollRange();
        } catch (...) {
            sizing_ = false;
            throw;
        }
        sizing_ = false;
    }
    // A shown editor is refilled and moved to its cell's new rectangle.
    if (inplaceEdit_ && inplaceEdit_->Visible()) InvalidateEditor();
}

void TCustomGrid::CMCtl3DChanged(TMessage& M) {
    inherited::CMCtl3DChanged(M);
    // Ctl3D changes the border styles chosen in CreateParams, so the window is recreated.
    RecreateWnd();
}

void TCustomGrid::CMFontChanged(TMessage& M) {
    // The editor takes the grid's font before the grid handles the change.
    if (inplaceEdit_) inplaceEdit_->SetFont(GetFont());
    inherited::CMFontChanged(M);
    InvalidateGrid();
}

void TCustomGrid::CMCancelMode(TMessage& M) {
    inherited::CMCancelMode(M);
    // Cancelling ends a drag, a sizing or a selection: the timer stops, the state returns to
    // normal and the grid repaints without markers.
    if (gridState_ != gsNormal) {
        if (timerRunning_ && HandleAllocated()) KillTimer(GetHandle(), kScrollTimer);
        timerRunning_ = false;
        gridState_ = gsNormal;
        Invalidate();
    }
}

void TCustomGrid::WMGetDlgCode(TMessage& M) {
    // Arrows always go to the grid; with row select nothing else is asked for.
    M.Result = DLGC_WANTARROWS;
    if (options_.Contains(goRowSelect)) return;
    // Tab is asked for with goTabs, characters with goEditing so typing can open the editor.
    if (options_.Contains(goTabs)) M.Result |= DLGC_WANTTAB;
    if (options_.Contains(goEditing)) M.Result |= DLGC_WANTCHARS;
}

void TCustomGrid::WMSetCursor(TMessage& M) {
    // Over a border that can be dragged, and while dragging it, the pointer shows the split.
    TGridState st = gridState_;
    // While no drag runs, the pointer position is checked into a local state, so gridState_ itself
    // is not changed by hovering.
    if (st == gsNormal && HandleAllocated()) {
        TPoint p = ScreenToClient(::win::GetCursorPos());
        TGridDrawInfo info;
        CalcDrawInfo(info);
        int index, pos, ofs;
        CalcSizingState(p.X, p.Y, st, index, pos, ofs, info);
    }
    if (st == gsColSizing || st == gsRowSizing) {
        ws::ApplyCursor(st == gsColSizing ? crHSplit : crVSplit);
        // Result 1 marks the cursor as set, so the inherited handling does not replace it.
        M.Result = 1;
        return;
    }
    inherited::WMSetCursor(M);
}

void TCustomGrid::WMSetFocus(TMessage& M) {
    inherited::WMSetFocus(M);
    TWMSetFocus f(M);
    // Focus coming back from the editor changes nothing visible; otherwise the selection repaints
    // with its focused look and the editor may appear.
    if (!inplaceEdit_ || !inplaceEdit_->HandleAllocated() ||
        f.FocusedWnd() != inplaceEdit_->GetHandle()) {
        InvalidateGridRect(GetSelection());
        UpdateEdit();
    }
}

void TCustomGrid::WMKillFocus(TMessage& M) {
    inherited::WMKillFocus(M);
    // The focused look depends on IsActiveControl, so the selection repaints when the focus
    // leaves.
    InvalidateGridRect(GetSelection());
}

void TCustomGrid::DoExit() {
    inherited::DoExit();
    // Leaving the grid closes the editor and writes its text back, unless it is always shown.
    if (!options_.Contains(goAlwaysShowEditor)) HideEditor();
}

void TCustomGrid::WMChar(TMessage& M) {
    TWMKey k(M);
    unsigned char ch = static_cast<unsigned char>(k.CharCode());
    // With editing on, character 8 or any code from 32 up opens the editor and is posted to it.
    if (options_.Contains(goEditing) && (ch == 8 || ch >= 32)) {
        // Typing into a cell opens the editor, which takes the character (and runs the
        // grid's key-press step for it).
        ShowEditorChar(char(ch));
        // If the editor did not appear, the character goes to the inherited handling.
        if (inplaceEdit_ && inplaceEdit_->Visible()) return;
    }
    inherited::WMChar(M);
}

void TCustomGrid::Dispatch(TMessage& M) {
    // Timer messages go straight to WMTimer.
    if (M.Msg == WM_TIMER) {
        WMTimer(M);
        return;
    }
    inherited::Dispatch(M);
}

void TCustomGrid::WMTimer(TMessage& M) {
    // Other timers are not the grid's.
    if (M.WParam != kScrollTimer) return;
    // A timer still running after the drag ended is stopped.
    if (gridState_ != gsSelecting && gridState_ != gsRowMoving && gridState_ != gsColMoving) {
        KillTimer(GetHandle(), kScrollTimer);
        timerRunning_ = false;
        return;
    }
    // While the button is held past an edge, the view follows the pointer.
    TPoint p = ScreenToClient(::win::GetCursorPos());
    TGridDrawInfo info;
    CalcDrawInfo(info);
    int dx = 0, dy = 0;
    // The view scrolls one cell toward the side the pointer left: -1 over the fixed cells, +1 past
    // the last fully shown cell.
    if (p.X < info.Horz.FixedBoundary) dx = -1;
    else if (p.X > info.Horz.FullVisBoundary) dx = 1;
    if (p.Y < info.Vert.FixedBoundary) dy = -1;
    else if (p.Y > info.Vert.FullVisBoundary) dy = 1;
    // Moving a row scrolls only vertically, moving a column only horizontally.
    if (gridState_ == gsRowMoving) dx = 0;
    if (gridState_ == gsColMoving) dy = 0;
    if (dy != 0) ModifyScrollBar(SB_VERT, dy < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    if (dx != 0) ModifyScrollBar(SB_HORZ, dx < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    // A synthetic move with the left button down lets the selection or the move marker follow the
    // newly shown cells.
    MouseMove(KeysToShiftState(MK_LBUTTON), p.X, p.Y);
}

// ---- keys ----
void TCustomGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
    inherited::KeyDown(Key, Shift);
    // A descendant may refuse the key, which then does nothing.
    if (!CanGridAcceptKey(Key, Shift)) Key = 0;
    if (Key == 0) return;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    // A page is the number of fully visible cells, at least 1.
    int pageHeight = std::max(1, info.Vert.LastFullVisibleCell - topLeft_.Y + 1);
    int pageWidth = std::max(1, info.Horz.LastFullVisibleCell - topLeft_.X + 1);
    // Moves work on copies; the view and the current cell are clamped and applied once at the end.
    TGridCoord cur = current_, tl = topLeft_;
    bool rowSelect = options_.Contains(goRowSelect);
    if (Shift.Contains(ssCtrl)) {
        switch (Key) {
            // Ctrl+Up and Ctrl+Down scroll the view one row without moving the current cell.
            case VK_UP: --tl.Y; break;
            case VK_DOWN: ++tl.Y; break;
            case VK_LEFT:
                if (!rowSelect) {
                    cur.X -= pageWidth;
                    tl.X -= pageWidth;
                }
                break;
            case VK_RIGHT:
                if (!rowSelect) {
                    cur.X += pageWidth;
                    tl.X += pageWidth;
                }
                break;
            // Ctrl+PgUp goes to the top shown row, Ctrl+PgDn to the last fully shown row.
            case VK_PRIOR: cur.Y = topLeft_.Y; break;
            case VK_NEXT: cur.Y = info.Vert.LastFullVisibleCell; break;
            case VK_HOME:
                cur.X = fixedCols_;
                cur.Y = fixedRows_;
                break;
            case VK_END:
                cur.X = colCount_ - 1;
                cur.Y = rowCount_ - 1;
                break;
            default: break;
        }
    } else {
        switch (Key) {
            case VK_UP: --cur.Y; break;
            case VK_DOWN: ++cur.Y; break;
            case VK_LEFT:
                if (rowSelect) --cur.Y;
                else --cur.X;
                break;
            case VK_RIGHT:
                if (rowSelect) ++cur.Y;
                else ++cur.X;
                break;
            case VK_NEXT:
                // Page keys move the current row and the view by the same number of rows.
                cur.Y += pageHeight;
                tl.Y += pageHeight;
                break;
            case VK_PRIOR:
                cur.Y -= pageHeight;
                tl.Y -= pageHeight;
                break;
            case VK_HOME:
                if (rowSelect) cur.Y = fixedRows_;
                else cur.X = fixedCols_;
                break;
            case VK_END:
                if (rowSelect) cur.Y = rowCount_ - 1;
                else cur.X = colCount_ - 1;
                break;
            case VK_TAB:
                if (!Shift.Contains(ssAlt)) {
                    // The next (Shift: previous) tab-stop column, wrapping to the next row.
                    bool back = Shift.Contains(ssShift);
                    // The guard bounds the search to one pass over every cell, however many
                    // columns have no tab stop.
                    int guard = colCount_ * rowCount_ + 1;
                    do {
                        if (back) {
                            // Backwards from the first scrollable column wraps to the last column
                            // of the row above, and from the top row to the last row.
                            if (--cur.X < fixedCols_) {
                                cur.X = colCount_ - 1;
                                if (--cur.Y < fixedRows_) cur.Y = rowCount_ - 1;
                            }
                        } else {
                            // Forwards past the last column wraps to the first scrollable column
                            // of the next row: with 4 columns and 1 fixed, Tab from column 3 goes
                            // to column 1 of the next row, and from the last row back to the first
                            // scrollable row.
                            if (++cur.X >= colCount_) {
                                cur.X = fixedCols_;
                                if (++cur.Y >= rowCount_) cur.Y = fixedRows_;
                            }
                        }
                    } while (!GetTabStops(cur.X) && cur.X != current_.X && --guard > 0);
                    // Shift is cleared, so Shift+Tab moves the anchor too instead of extending the
                    // selection.
                    Shift = {};
                }
                break;
            case VK_F2: SetEditorMode(true); break;
            default: break;
        }
    }
    // The view is clamped into the scrollable range before it moves.
    TGridCoord maxTL = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, info);
    tl.X = std::clamp(tl.X, fixedCols_, std::max(fixedCols_, maxTL.X));
    tl.Y = std::clamp(tl.Y, fixedRows_, std::max(fixedRows_, maxTL.Y));
    if (tl.X != topLeft_.X || tl.Y != topLeft_.Y) MoveTopLeft(tl.X, tl.Y);
    // The current cell is clamped into the grid: Ctrl+Right past the last column lands on the last
    // column.
    cur.X = std::clamp(cur.X, std::min(fixedCols_, colCount_ - 1), colCount_ - 1);
    cur.Y = std::clamp(cur.Y, std::min(fixedRows_, rowCount_ - 1), rowCount_ - 1);
    // Shift extends the selection from the anchor; otherwise the anchor follows.
    if (cur.X != current_.X || cur.Y != current_.Y)
        FocusCell(cur.X, cur.Y, !Shift.Contains(ssShift));
}

void TCustomGrid::KeyPress(char& Key) {
    inherited::KeyPress(Key);
    // With an always shown editor, Enter is not used to open or close it.
    if (!options_.Contains(goAlwaysShowEditor) && Key == '\r') {
        // Enter opens and closes the editor.
        if (editorMode_) HideEditor();
        else ShowEditor();
        Key = 0;
    }
}

// ---- mouse ----
void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // A click first focuses the grid; if the focus stays elsewhere, the click is dropped and the
    // capture released.
    if (!IsDesigning() && (CanFocus() || !GetParentForm(this))) {
        SetFocus();
        if (!IsActiveControl()) {
            SetMouseCapture(false);
            return;
        }
    }
    // Stores where the button went down.
    hitTest_ = {X, Y};
    if (Button == mbLeft && Shift.Contains(ssDouble)) {
        DblClick();
    } else if (Button == mbLeft) {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        // Dragging a border wins over clicking a cell.
        CalcSizingState(X, Y, gridState_, sizingIndex_, sizingPos_, sizingOfs_, info);
        if (gridState_ != gsNormal) {
            Invalidate();
        } else {
            TGridCoord hit = CalcCoordFromPoint(X, Y, info);
            // Clicks on scrollable cells move or edit; clicks on fixed cells may start a row or
            // column move below.
            if (hit.X >= fixedCols_ && hit.Y >= fixedRows_) {
                if (options_.Contains(goEditing)) {
                    // With editing on, clicking the current cell opens the editor; clicking
                    // another moves there and updates the editor, with no drag selection.
                    if (hit == current_) ShowEditor();
                    else {
                        MoveCurrent(hit.X, hit.Y, true, true);
                        UpdateEdit();
                    }
                    Click();
                } else {
                    // Without editing, a drag selection starts, with a 60 ms timer that scrolls
                    // while the pointer is past an edge.
                    gridState_ = gsSelecting;
                    if (HandleAllocated()) {
                        SetTimer(GetHandle(), kScrollTimer, 60);
                        timerRunning_ = true;
                    }
                    // Shift+click extends the selection from the anchor.
                    if (Shift.Contains(ssShift)) MoveAnchor(hit);
                    else MoveCurrent(hit.X, hit.Y, true, true);
                }
            } else if (options_.Contains(goRowMoving) && hit.X >= 0 && hit.X < fixedCols_ &&
                       hit.Y >= fixedRows_) {
                moveIndex_ = hit.Y;
                movePos_ = moveIndex_;
                // The hook may change the origin and target through its references, or refuse the
                // drag.
                if (BeginRowDrag(moveIndex_, movePos_, {X, Y})) {
                    gridState_ = gsRowMoving;
                    Invalidate();
                }
            } else if (options_.Contains(goColMoving) && hit.Y >= 0 && hit.Y < fixedRows_ &&
                       hit.X >= fixedCols_) {
                moveIndex_ = hit.X;
                movePos_ = moveIndex_;
                if (BeginColumnDrag(moveIndex_, movePos_, {X, Y})) {
                    gridState_ = gsColMoving;
                    Invalidate();
                }
            }
        }
    }
    // The inherited handling runs for every click, after the grid's own.
    inherited::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, int X, int Y) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    switch (gridState_) {
        case gsSelecting: {
            TGridCoord hit = CalcCoordFromPoint(X, Y, info);
            // The anchor follows the pointer over scrollable cells; staying over the anchor cell
            // does nothing.
            if (hit.X >= fixedCols_ && hit.Y >= fixedRows_ && hit.X < colCount_ &&
                hit.Y < rowCount_ && !(hit.X == anchor_.X && hit.Y == anchor_.Y))
                MoveAnchor(hit);
            break;
        }
        case gsRowSizing:
        case gsColSizing: {
            // The line follows the pointer at the offset kept from the grab, and repaints only
            // when it moves.
            int pos = (gridState_ == gsRowSizing ? Y : X) + sizingOfs_;
            if (pos != sizingPos_) {
                sizingPos_ = pos;
                Invalidate();
            }
            break;
        }
        case gsColMoving:
        case gsRowMoving: {
            TGridCoord hit = CalcCoordFromPoint(X, Y, info);
            int to = gridState_ == gsColMoving ? hit.X : hit.Y;
            // A hit outside the cells, or on the current target, changes nothing; the Check hook
            // may refuse a target.
            if (to >= 0 && to != movePos_) {
                int origin = moveIndex_;
                bool ok = gridState_ == gsColMoving ? CheckColumnDrag(origin, to, {X, Y})
                                                    : CheckRowDrag(origin, to, {X, Y});
                if (ok) {
                    movePos_ = to;
                    Invalidate();
                }
            }
            break;
        }
        default: break;
    }
    inherited::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    auto stopTimer = [&] {
        if (timerRunning_ && HandleAllocated()) KillTimer(GetHandle(), kScrollTimer);
        timerRunning_ = false;
    };
    try {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        switch (gridState_) {
            case gsSelecting:
                // A last move with the release point settles the anchor before the timer stops and
                // Click fires.
                MouseMove(Shift, X, Y);
                stopTimer();
                UpdateEdit();
                Click();
                break;
            case gsRowSizing:
            case gsColSizing: {
                // The line was dragged to sizingPos_: the cell before it takes the new size.
                sizingPos_ = (gridState_ == gsRowSizing ? Y : X) + sizingOfs_;
                if (gridState_ == gsColSizing) {
                    int n = ResizeLine(info.Horz);
                    if (n > 1 && sizingIndex_ < colCount_) SetColWidths(sizingIndex_, n);
                } else {
                    int n = ResizeLine(info.Vert);
                    if (n > 1 && sizingIndex_ < rowCount_) SetRowHeights(sizingIndex_, n);
                }
                Invalidate();
                break;
            }
            case gsColMoving:
            case gsRowMoving: {
                stopTimer();
                int from = moveIndex_, to = movePos_;
                bool col = gridState_ == gsColMoving;
                // The state returns to normal before the End hook and the move, so repaints during
                // them draw no marker.
                gridState_ = gsNormal;
                bool ok = col ? EndColumnDrag(from, to, {X, Y}) : EndRowDrag(from, to, {X, Y});
                if (ok && from != to) {
                    // Columns and rows move only when the End hook agrees and the target differs
                    // from the origin.
                    if (col) MoveColumn(from, to);
                    else MoveRow(from, to);
                }
                Invalidate();
                UpdateEdit();
                break;
            }
            default: UpdateEdit(); break;
        }
        inherited::MouseUp(Button, Shift, X, Y);
    } catch (...) {
        // On an error the drag state and the timer are still cleared before it goes on.
        gridState_ = gsNormal;
        stopTimer();
        throw;
    }
    gridState_ = gsNormal;
}

// ---- streaming ----
void TCustomGrid::DefineProperties(TFiler& Filer) {
    inherited::DefineProperties(Filer);
    // Extents are streamed only when some differ from the default, that is, when the vectors
    // exist.
    Filer.DefineProperty(
        "ColWidths", [this](TReader& r) { ReadColWidths(r); },
        [this](TWriter& w) { WriteColWidths(w); }, !colWidths_.empty());
    Filer.DefineProperty(
        "RowHeights", [this](TReader& r) { ReadRowHeights(r); },
        [this](TWriter& w) { WriteRowHeights(w); }, !rowHeights_.empty());
}

void TCustomGrid::ReadColWidths(TReader& Reader) {
    Reader.ReadListBegin();
    // Entries past the column count are read and dropped; going through SetColWidths keeps the
    // vector absent while all widths equal the default.
    for (int i = 0; !Reader.EndOfList(); ++i) {
        int v = int(Reader.ReadInteger());
        if (i < colCount_) SetColWidths(i, v);
    }
    Reader.ReadListEnd();
}

void TCustomGrid::WriteColWidths(TWriter& Writer) {
    Writer.WriteListBegin();
    // Every column's width is written, defaults included.
    for (int i = 0; i < colCount_; ++i) Writer.WriteInteger(GetColWidths(i));
    Writer.WriteListEnd();
}

void TCustomGrid::ReadRowHeights(TReader& Reader) {
    Reader.ReadListBegin();
    // Heights follow the same rules as widths.
    for (int i = 0; !Reader.EndOfList(); ++i) {
        int v = int(Reader.ReadInteger());
        if (i < rowCount_) SetRowHeights(i, v);
    }
    Reader.ReadListEnd();
}

void TCustomGrid::WriteRowHeights(TWriter& Writer) {
    Writer.WriteListBegin();
    for (int i = 0; i < rowCount_; ++i) Writer.WriteInteger(GetRowHeights(i));
    Writer.WriteListEnd();
}

void TCustomGrid::Loaded() {
    inherited::Loaded();
    // Streamed counts and extents are applied to the scroll range once loading ends.
    UpdateScrollRange();
    InvalidateGrid();
}

// =============================================================================================
// TDrawGrid
// =============================================================================================
DBV_PUBLISHED(TDrawGrid) {
    // TDrawGrid makes these inherited properties and events public.
    b.Publish({"Align", "Anchors", "BorderStyle", "Color", "ColCount", "Constraints", "Ctl3D",
               "DefaultColWidth", "DefaultRowHeight", "DefaultDrawing", "DragCursor",
               "DragMode", "Enabled", "FixedColor", "FixedCols", "FixedRows", "Font",
               "GridLineWidth", "Options", "ParentColor", "ParentCtl3D", "ParentFont",
               "ParentShowHint", "PopupMenu", "RowCount", "ScrollBars", "ShowHint", "TabOrder",
               "TabStop", "Visible", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
    // The grid's hooks are published as events.
    b.Event("OnColumnMoved", "TMovedEvent", &TDrawGrid::OnColumnMoved);
    b.Event("OnDrawCell", "TDrawCellEvent", &TDrawGrid::OnDrawCell);
    b.Event("OnGetEditMask", "TGetEditEvent", &TDrawGrid::OnGetEditMask);
    b.Event("OnGetEditText", "TGetEditEvent", &TDrawGrid::OnGetEditText);
    b.Event("OnRowMoved", "TMovedEvent", &TDrawGrid::OnRowMoved);
    b.Event("OnSelectCell", "TSelectCellEvent", &TDrawGrid::OnSelectCell);
    b.Event("OnSetEditText", "TSetEditEvent", &TDrawGrid::OnSetEditText);
    b.Event("OnTopLeftChanged", "TNotifyEvent", &TDrawGrid::OnTopLeftChanged);
}

void TDrawGrid::ColumnMoved(int FromIndex, int ToIndex) {
    // The hooks below run their event when one is set and otherwise do nothing.
    if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

void TDrawGrid::RowMoved(int FromIndex, int ToIndex) {
    if (OnRowMoved) OnRowMoved(this, FromIndex, ToIndex);
}

void TDrawGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
    if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

bool TDrawGrid::SelectCell(int ACol, int ARow) {
    bool can = true;
    // A handler can veto a move by clearing the flag; with no handler every cell may be selected.
    if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
    return can;
}

std::string TDrawGrid::GetEditMask(int ACol, int ARow) {
    std::string v;
    // With no handler the mask and the text are empty.
    if (OnGetEditMask) OnGetEditMask(this, ACol, ARow, v);
    return v;
}

std::string TDrawGrid::GetEditText(int ACol, int ARow) {
    std::string v;
    if (OnGetEditText) OnGetEditText(this, ACol, ARow, v);
    return v;
}

void TDrawGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
    if (OnSetEditText) OnSetEditText(this, ACol, ARow, Value);
}

void TDrawGrid::TopLeftChanged() {
    // The base hook runs first, then the event.
    inherited::TopLeftChanged();
    if (OnTopLeftChanged) OnTopLeftChanged(this);
}

// =============================================================================================
// TStringGridStrings
// =============================================================================================
DBV_IMPLEMENT_CLASS(TStringGridStrings)

TStringGridStrings::TStringGridStrings(TStringGrid* AGrid, bool AIsCol, int AIndex)
    : grid_(AGrid), isCol_(AIsCol), index_(AIndex) {}

int TStringGridStrings::GetCount() const {
    // A column holds one string per row, a row one per column.
    return isCol_ ? grid_->GetRowCount() : grid_->GetColCount();
}

std::string TStringGridStrings::Get(int Index) const {
    // The index runs down a column or across a row.
    return isCol_ ? grid_->GetCells(index_, Index) : grid_->GetCells(Index, index_);
}

void TStringGridStrings::Put(int Index, const std::string& S) {
    if (isCol_) grid_->SetCells(index_, Index, S);
    else grid_->SetCells(Index, index_, S);
}

TObject* TStringGridStrings::GetObject(int Index) const {
    return isCol_ ? grid_->GetObjects(index_, Index) : grid_->GetObjects(Index, index_);
}

void TStringGridStrings::PutObject(int Index, TObject* AObject) {
    if (isCol_) grid_->SetObjects(index_, Index, AObject);
    else grid_->SetObjects(Index, index_, AObject);
}

// A row or column has a fixed length, so insert and delete throw.
void TStringGridStrings::Insert(int, const std::string&) {
    throw EInvalidGridOperation("Cannot insert or delete rows from grid");
}

void TStringGridStrings::Delete(int) {
    throw EInvalidGridOperation("Cannot insert or delete rows from grid");
}

// Add fills the first empty cell and returns its index, or -1 when every cell has text.
int TStringGridStrings::Add(const std::string& S) {
    // Fills the first empty cell of the row or column.
    for (int i = 0; i < GetCount(); ++i) {
        if (Get(i).empty()) {
            Put(i, S);
            return i;
        }
    }
    return -1;
}

// Clears both the text and the object of every cell in the row or column.
void TStringGridStrings::Clear() {
    BeginUpdate();
    for (int i = 0; i < GetCount(); ++i) {
        Put(i, "");
        PutObject(i, nullptr);
    }
    EndUpdate();
}

void TStringGridStrings::Assign(TPersistent* Source) {
    auto* src = dynamic_cast<TStrings*>(Source);
    // Other sources go to the inherited Assign.
    if (!src) {
        inherited::Assign(Source);
        return;
    }
    // The grid lock turns every cell change into one repaint; it is released also when an
    // assignment throws.
    grid_->BeginUpdate();
    try {
        int n = GetCount();
        for (int i = 0; i < n; ++i) {
            // A shorter source blanks the remaining cells; extra source entries are dropped.
            if (i < src->GetCount()) {
                Put(i, src->Get(i));
                PutObject(i, src->GetObject(i));
            } else {
                Put(i, "");
                PutObject(i, nullptr);
            }
        }
    } catch (...) {
        grid_->EndUpdate();
        throw;
    }
    grid_->EndUpdate();
}

// =============================================================================================
// TStringGrid
// =============================================================================================
DBV_IMPLEMENT_CLASS(TStringGrid)

TStringGrid::TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) {
    // Cells are stored row by row: cells_[row][column].
    cells_.assign(size_t(rowCount_), std::vector<TCell>(size_t(colCount_)));
}

TStringGrid::~TStringGrid() {
    // Lists handed out by GetCols and GetRows are created on demand and freed here.
    for (auto* l : colLists_) delete l;
    for (auto* l : rowLists_) delete l;
}

void TStringGrid::CheckCell(int ACol, int ARow) const {
    // Cell access outside the grid throws.
    if (ACol < 0 || ARow < 0 || ACol >= colCount_ || ARow >= rowCount_)
        throw EInvalidGridOperation(kIndexOutOfRange);
}

std::string TStringGrid::GetCells(int ACol, int ARow) const {
    CheckCell(ACol, ARow);
    return cells_[size_t(ARow)][size_t(ACol)].Text;
}

void TStringGrid::SetCells(int ACol, int ARow, const std::string& Value) {
    CheckCell(ACol, ARow);
    std::string& t = cells_[size_t(ARow)][size_t(ACol)].Text;
    // Unchanged text causes no repaint.
    if (t == Value) return;
    t = Value;
    InvalidateCell(ACol, ARow);
    // An open editor on the cell shows the new text.
    if (inplaceEdit_ && ACol == inplaceEditCol_ && ARow == inplaceEditRow_ &&
        inplaceEdit_->GetText() != Value)
        inplaceEdit_->SetText(Value);
}

TObject* TStringGrid::GetObjects(int ACol, int ARow) const {
    CheckCell(ACol, ARow);
    return cells_[size_t(ARow)][size_t(ACol)].Object;
}

void TStringGrid::SetObjects(int ACol, int ARow, TObject* Value) {
    CheckCell(ACol, ARow);
    // Only the pointer is stored; nothing repaints.
    cells_[size_t(ARow)][size_t(ACol)].Object = Value;
}

TStringGridStrings* TStringGrid::ListFor(std::vector<TStringGridStrings*>& lists, bool isCol,
                                          int Index) {
    if (Index < 0 || Index >= (isCol ? colCount_ : rowCount_))
        throw EInvalidGridOperation(kIndexOutOfRange);
    // One list per index, created on first use and reused after.
    if (lists.size() <= size_t(Index)) lists.resize(size_t(Index) + 1, nullptr);
    if (!lists[size_t(Index)]) lists[size_t(Index)] = new TStringGridStrings(this, isCol, Index);
    return lists[size_t(Index)];
}

TStrings* TStringGrid::GetCols(int Index) { return ListFor(colLists_, true, Index); }
TStrings* TStringGrid::GetRows(int Index) { return ListFor(rowLists_, false, Index); }
// Assigning copies the strings and objects into the cells; the list keeps its identity.
void TStringGrid::SetCols(int Index, TStrings* Value) { GetCols(Index)->Assign(Value); }
void TStringGrid::SetRows(int Index, TStrings* Value) { GetRows(Index)->Assign(Value); }

void TStringGrid::SizeChanged(int OldColCount, int OldRowCount) {
    // Cells that still fit keep their text and object.
    cells_.resize(size_t(rowCount_));
    for (auto& row : cells_) row.resize(size_t(colCount_));
    // Lists of rows and columns that no longer exist go.
    auto trim = [](std::vector<TStringGridStrings*>& lists, int n) {
        // Lists for indexes past the new count are freed before the vector shrinks.
        for (size_t i = size_t(n); i < lists.size(); ++i) delete lists[i];
        if (lists.size() > size_t(n)) lists.resize(size_t(n));
    };
    trim(colLists_, colCount_);
    trim(rowLists_, rowCount_);
    inherited::SizeChanged(OldColCount, OldRowCount);
}

void TStringGrid::ColumnMoved(int FromIndex, int ToIndex) {
    // Each row's cells move before the inherited hook fires OnColumnMoved, so the handler sees the
    // moved texts.
    for (auto& row : cells_) {
        TCell c = row[size_t(FromIndex)];
        row.erase(row.begin() + FromIndex);
        row.insert(row.begin() + ToIndex, c);
    }
    inherited::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::RowMoved(int FromIndex, int ToIndex) {
    // Moves the whole row of cells, then the inherited hook fires OnRowMoved.
    auto row = std::move(cells_[size_t(FromIndex)]);
    cells_.erase(cells_.begin() + FromIndex);
    cells_.insert(cells_.begin() + ToIndex, std::move(row));
    inherited::RowMoved(FromIndex, ToIndex);
}

void TStringGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
    if (defaultDrawing_) {
        TCanvas* c = GetCanvas();
        // The text starts 2 pixels in, clipped to the cell, before OnDrawCell draws over it.
        c->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, cells_[size_t(ARow)][size_t(ACol)].Text);
    }
    inherited::DrawCell(ACol, ARow, ARect, AState);
}

std::string TStringGrid::GetEditText(int ACol, int ARow) {
    // The editor starts from the cell's text; an OnGetEditText handler may replace it.
    std::string v = GetCells(ACol, ARow);
    if (OnGetEditText) OnGetEditText(this, ACol, ARow, v);
    return v;
}

void TStringGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
    // Stored without refreshing the editor that is sending it.
    CheckCell(ACol, ARow);
    std::string& t = cells_[size_t(ARow)][size_t(ACol)].Text;
    if (t != Value) {
        t = Value;
        InvalidateCell(ACol, ARow);
    }
    // The inherited step fires OnSetEditText with the text just stored.
    inherited::SetEditText(ACol, ARow, Value);
}

}  // namespace vcl
