/*
 * Binds a data-aware grid to a dataset through a data link. The link passes dataset events
 * (activation, scrolling, record, editing and layout changes) to the grid, which rebuilds its
 * columns, row count, current row and scroll bar from them. The grid shows only the link's buffer
 * of records, so data row N is buffer record N. Painting and selection checks switch the link's
 * active record for a moment to read each row. A sorted bookmark list holds multi-selected rows.
 * An in-place editor adds ellipsis, pick-list and lookup-list buttons and writes chosen values
 * back through the grid. Layout is batched by a lock counter and a pending flag, and a second
 * counter stops the grid's own column edits from starting a new layout.
 */
#include "dbctrls/dbgrids.h"

#include "dbctrls/dblookup.h"

#include <algorithm>
#include <cstdlib>

#include "classes/filer.h"
#include "classes/rtti.h"
#include "controls/forms.h"
#include "controls/msgbox.h"
#include "rtl/clock.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

namespace {

const char* const kDeleteRecordQuestion = "Delete record?";
const char* const kDeleteMultipleRecordsQuestion = "Delete all selected records?";
// Width in pixels of the indicator column. It is raw column 0 when dgIndicator is set, and
// SetColumnAttributes applies it.
constexpr int kIndicatorWidth = 11;

// A value shown in the text of a field the editor can change (blobs and bytes are not).
bool IsTextType(const TField* f) {
    // CanEditModify uses this. A field of one of the listed types can still be edited when it has
    // an OnSetText handler.
    switch (f->GetDataType()) {
        case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftFmtMemo:
        case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftMemo:
            return false;
        default: return true;
    }
}

// Restores a link's active record when a painting or reading step ends, however it ends.
class TActiveRecordGuard {
public:
    // Saves the link's current active record, then switches to the requested buffer row. The
    // destructor restores it even while an exception unwinds, so DrawCell and RowSelected can read
    // any buffered row without leaving the link moved.
    TActiveRecordGuard(TDataLink* link, int row) : link_(link), old_(link->GetActiveRecord()) {
        link_->SetActiveRecord(row);
    }
    ~TActiveRecordGuard() { link_->SetActiveRecord(old_); }
    // Copying is deleted so each switch is restored exactly once; a copy would restore the saved
    // record a second time.
    TActiveRecordGuard(const TActiveRecordGuard&) = delete;
    TActiveRecordGuard& operator=(const TActiveRecordGuard&) = delete;

private:
    TDataLink* link_;
    int old_;
};

}  // namespace

DBV_IMPLEMENT_CLASS(TGridDataLink)
DBV_IMPLEMENT_CLASS(TPopupListbox)
DBV_IMPLEMENT_CLASS(TDBGridInplaceEdit)
DBV_PUBLISHED(TCustomDBGrid) {
    // The properties below are registered as protected for TCustomDBGrid; TDBGrid republishes them
    // by name.
    b.Protected();
    // Columns are streamed only when IsColumnsStored reports a customized collection. Default
    // columns are rebuilt from the dataset's fields at layout time.
    b.Object("Columns", &TCustomDBGrid::GetColumns, &TCustomDBGrid::SetColumns)
        .StoredIf(&TCustomDBGrid::IsColumnsStored);
    b.Component("DataSource", &TCustomDBGrid::GetDataSource, &TCustomDBGrid::SetDataSource);
    // The last argument is the default option set used for streaming.
    b.Set("Options", "TDBGridOptions", &TCustomDBGrid::GetOptions, &TCustomDBGrid::SetOptions,
          TDBGridOptions{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                         dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit});
    b.Bool("ReadOnly", &TCustomDBGrid::GetReadOnly, &TCustomDBGrid::SetReadOnly, false);
    b.Object("TitleFont", &TCustomDBGrid::GetTitleFont, &TCustomDBGrid::SetTitleFont);
    b.Event("OnCellClick", "TDBGridClickEvent", &TCustomDBGrid::OnCellClick);
    b.Event("OnColEnter", "TNotifyEvent", &TCustomDBGrid::OnColEnter);
    b.Event("OnColExit", "TNotifyEvent", &TCustomDBGrid::OnColExit);
    b.Event("OnColumnMoved", "TMovedEvent", &TCustomDBGrid::OnColumnMoved);
    b.Event("OnDrawColumnCell", "TDrawColumnCellEvent", &TCustomDBGrid::OnDrawColumnCell);
    b.Event("OnDrawDataCell", "TDrawDataCellEvent", &TCustomDBGrid::OnDrawDataCell);
    b.Event("OnEditButtonClick", "TNotifyEvent", &TCustomDBGrid::OnEditButtonClick);
    b.Event("OnTitleClick", "TDBGridClickEvent", &TCustomDBGrid::OnTitleClick);
}
DBV_PUBLISHED(TDBGrid) {
    // Exposes inherited properties and events by name, including those the base control defines.
    b.Publish({"Align", "Anchors", "BorderStyle", "Color", "Columns", "Constraints", "Ctl3D",
               "DataSource", "DefaultDrawing", "DragCursor", "DragMode", "Enabled", "FixedColor",
               "Font", "Options", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ReadOnly", "ShowHint", "TabOrder", "TabStop", "TitleFont",
               "Visible", "OnCellClick", "OnColEnter", "OnColExit", "OnColumnMoved",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnDrawColumnCell", "OnDrawDataCell",
               "OnEditButtonClick", "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown",
               "OnKeyPress", "OnKeyUp", "OnStartDrag", "OnTitleClick"});
}

// ---- TGridDataLink ----

TGridDataLink::TGridDataLink(TCustomDBGrid* AGrid) : grid_(AGrid) {}

// Runs on Escape in the grid. If the editor holds unwritten changes, RecordChanged reloads the
// editor from the field and clears the flag. Otherwise the dataset's pending edit or insert is
// cancelled.
void TGridDataLink::Reset() {
    if (modified_) RecordChanged(nullptr);
    else if (TDataSet* ds = GetDataSet()) ds->Cancel();
}

void TGridDataLink::ActiveChanged() {
    // Clears the flag so editor text kept from before the change is never written into the newly
    // activated data.
    modified_ = false;
    if (grid_) grid_->LinkActive(GetActive());
}

void TGridDataLink::DataSetChanged() {
    // Pending editor changes are dropped before the grid re-reads the changed record window.
    modified_ = false;
    if (grid_) grid_->DataChanged();
}

void TGridDataLink::DataSetScrolled(int Distance) {
    // Distance is how many records the link's window moved; Scroll uses it to choose between pixel
    // scrolling and a full repaint.
    if (grid_) grid_->Scroll(Distance);
}

void TGridDataLink::FocusControl(TField** Field) {
    // The grid takes the request only when it shows a column for the field, that column becomes
    // current and focus is obtained. It then nulls *Field and opens the editor; otherwise *Field
    // is left unchanged.
    if (!grid_ || !Field || !*Field) return;
    if (grid_->GetColumns()->IndexOfField(*Field) < 0) return;
    grid_->SetSelectedField(*Field);
    // Checked again because SetSelectedField can leave the column as it was, for example when an
    // OnColExit handler moves elsewhere or no visible column shows the field.
    if (grid_->GetSelectedField() == *Field && grid_->AcquireFocus()) {
        *Field = nullptr;
        grid_->ShowEditor();
    }
}

void TGridDataLink::EditingChanged() {
    if (grid_) grid_->EditingChanged();
}

void TGridDataLink::LayoutChanged() {
    // The grid lays itself out before the base link handles the change.
    if (grid_) grid_->LayoutChanged();
    TDataLink::LayoutChanged();
}

void TGridDataLink::RecordChanged(TField* Field) {
    if (grid_) grid_->RecordChanged(Field);
    // Cleared after the grid reloads, so text just re-read into the editor does not count as a
    // user change.
    modified_ = false;
}

void TGridDataLink::UpdateData() {
    // Writes the editor text to the field only when the link is marked modified. inUpdateData_
    // blocks re-entry while the grid writes. modified_ is cleared only after a write succeeds, so
    // a failed write stays pending.
    if (!modified_ || inUpdateData_ || !grid_) return;
    inUpdateData_ = true;
    try {
        grid_->UpdateData();
    } catch (...) {
        // The re-entry flag is reset on failure too, so later calls are not blocked; modified_
        // stays set.
        inUpdateData_ = false;
        throw;
    }
    inUpdateData_ = false;
    modified_ = false;
}

// ---- TBookmarkList ----

TBookmark TBookmarkList::CurrentRow() const {
    TDataSet* ds = grid_->GetDataLink()->GetDataSet();
    // An empty bookmark means there is no row; every caller checks for it before searching.
    if (!grid_->GetDataLink()->GetActive() || !ds) return {};
    return ds->GetBookmark();
}

int TBookmarkList::Compare(const TBookmark& a, const TBookmark& b) const {
    TDataSet* ds = grid_->GetDataLink()->GetDataSet();
    // Bookmarks are ordered by the dataset's own comparison. Without a dataset they fall back to
    // the bookmark's own compare.
    return ds ? ds->CompareBookmarks(a, b) : a.compare(b);
}

bool TBookmarkList::Find(const TBookmark& Item, int& Index) const {
    // Binary search over the list, which is kept sorted by Compare. On a miss Index is the
    // insertion point that keeps the order. Example: list A,C,E searched for D: mid 1 (C<D) sets
    // lo 2, mid 2 (E>D) sets hi 1, the loop ends with Index 2, before E.
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = Compare(list_[size_t(mid)], Item);
        if (c == 0) {
            Index = mid;
            return true;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    Index = lo;
    return false;
}

int TBookmarkList::IndexOf(const TBookmark& Item) const {
    int i;
    return Find(Item, i) ? i : -1;
}

bool TBookmarkList::GetCurrentRowSelected() const {
    TBookmark b = CurrentRow();
    int i;
    // The empty check keeps a row without a bookmark from ever counting as selected.
    return !b.empty() && Find(b, i);
}

bool TBookmarkList::RowSelected(int ActiveRecord) const {
    // Takes a buffer index, not a grid row. The empty-list shortcut avoids switching the link's
    // record for every indicator cell painted when nothing is selected.
    if (list_.empty()) return false;
    // Moves the link to that buffered record so CurrentRow reads its bookmark; the guard restores
    // the record on return.
    TActiveRecordGuard g(grid_->GetDataLink(), ActiveRecord);
    return GetCurrentRowSelected();
}

void TBookmarkList::SetCurrentRowSelected(bool Value) {
    TBookmark b = CurrentRow();
    if (b.empty()) return;
    int i;
    bool found = Find(b, i);
    // No change when the row is already in the wanted state, so the list never holds duplicates.
    if (found == Value) return;
    // Inserting at Find's index keeps the list sorted for later binary searches.
    if (Value) list_.insert(list_.begin() + i, b);
    else list_.erase(list_.begin() + i);
    // Only the current row needs repainting, because only its selection changed.
    grid_->InvalidateRow(grid_->GetRow());
}

void TBookmarkList::Clear() {
    // Repaints only when something was actually removed.
    if (list_.empty()) return;
    list_.clear();
    Changed();
}

void TBookmarkList::Delete() {
    TDataSet* ds = grid_->GetDataLink()->GetDataSet();
    if (!ds) return;
    // Controls are disabled so the grid does not refresh after each delete. On failure they are
    // re-enabled and the error passes on, and the bookmark that failed stays in the list with
    // those before it.
    ds->DisableControls();
    try {
        while (!list_.empty()) {
            TBookmark b = list_.back();
            // Bookmarks the dataset no longer accepts are dropped without a delete.
            if (ds->BookmarkValid(b)) {
                ds->GotoBookmark(b);
                ds->Delete();
            }
            list_.pop_back();
        }
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
    Changed();
}

bool TBookmarkList::Refresh() {
    // Drops every bookmark the dataset no longer treats as valid, for example after a single
    // record is deleted. Returns true, and repaints, only when at least one was removed.
    TDataSet* ds = grid_->GetDataLink()->GetDataSet();
    if (!ds) return false;
    size_t before = list_.size();
    std::erase_if(list_, [ds](const TBookmark& b) { return !ds->BookmarkValid(b); });
    if (list_.size() == before) return false;
    Changed();
    return true;
}

// The whole grid is repainted because selected rows can be anywhere in the window.
void TBookmarkList::Changed() { grid_->Invalidate(); }

// ---- TPopupListbox ----

TPopupListbox::TPopupListbox(TComponent* AOwner) : TCustomListBox(AOwner) {}

void TPopupListbox::CreateParams(TCreateParams& P) {
    TCustomListBox::CreateParams(P);
    // A borderless popup with no parent window. Top-most and tool-window styles keep it above the
    // form without a taskbar entry, and CS_SAVEBITS lets the system restore what lies beneath when
    // it hides.
    P.Style = WS_POPUP | WS_BORDER;
    P.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    P.ClassStyle |= CS_SAVEBITS;
    P.WndParent = 0;
}

void TPopupListbox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TCustomListBox::MouseUp(Button, Shift, X, Y);
    // OnCloseUp gets true only when the left button is released inside the client area, so
    // releasing outside the list cancels the choice.
    if (Button == mbLeft && OnCloseUp)
        OnCloseUp(X >= 0 && Y >= 0 && X < GetClientWidth() && Y < GetClientHeight());
}

// Typed characters search the items by their beginning; a pause of more than two seconds
// starts a new search.
void TPopupListbox::KeyPress(char& Key) {
    // Backspace (8) and Escape (27) reset the search text.
    if (Key == 8 || Key == 27) {
        searchText_.clear();
    } else if (uint8_t(Key) >= 32) {
        uint32_t now = GetTickCount();
        // Unsigned subtraction stays correct across the tick counter's wrap. Example: last key at
        // 0xFFFFFF00 and now 0x100 gives 0x200 (512 ms), so the search continues.
        if (now - searchTime_ > 2000) searchText_.clear();
        searchTime_ = now;
        // The search text is capped at 32 characters; further keys still search but do not
        // lengthen it.
        if (searchText_.size() < 32) searchText_ += Key;
        for (int i = 0; i < GetItems()->GetCount(); ++i) {
            const std::string item = GetItems()->Get(i);
            // Case-insensitive prefix match, and the first matching item wins.
            if (item.size() >= searchText_.size() &&
                SameText(item.substr(0, searchText_.size()), searchText_)) {
                SetItemIndex(i);
                break;
            }
        }
    }
    // The key is consumed so the list box's own key handling does not run as well.
    Key = 0;
}

// ---- TDBGridInplaceEdit ----

TDBGridInplaceEdit::TDBGridInplaceEdit(TComponent* AOwner)
    : TInplaceEdit(AOwner), buttonWidth_(win::GetSystemMetrics(SM_CXVSCROLL)),
      canvas_(Create<TControlCanvas>()) {
    // The canvas is bound to this control; PaintWindow attaches it to each paint's device context.
    canvas_->SetControl(this);
}

TDBGridInplaceEdit::~TDBGridInplaceEdit() { canvas_->Free(); }

TCustomDBGrid* TDBGridInplaceEdit::DBGrid() const { return dynamic_cast<TCustomDBGrid*>(GetGrid()); }

TRect TDBGridInplaceEdit::ButtonRect() const {
    // The button is a strip at the right edge, full client height; simple style has no button and
    // gets an empty rectangle.
    if (editStyle_ == esSimple) return {};
    int w = GetClientWidth();
    return Rect(w - buttonWidth_, 0, w, GetClientHeight());
}

bool TDBGridInplaceEdit::OverButton(int X, int Y) const {
    TRect r = ButtonRect();
    // Half-open test: the right and bottom edges are outside the button.
    return editStyle_ != esSimple && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom;
}

void TDBGridInplaceEdit::UpdateContents() {
    // Picks the button style from the selected column on every refresh. Ellipsis applies whenever
    // the column asks for it. With cbsAuto, a lookup field gets the lookup list when column, grid
    // and link are writable and its key can be written; otherwise a non-empty pick list on a
    // writable column gives a pick list. Anything else is simple.
    TEditStyle style = esSimple;
    if (TCustomDBGrid* g = DBGrid()) {
        int idx = g->GetSelectedIndex();
        // The index is range-checked because it is -1 when no visible data column is current.
        TColumn* c = idx >= 0 && idx < g->GetColumns()->GetCount() ? g->GetColumns()->Items(idx) : nullptr;
        if (c) {
            TField* f = c->GetField();
            if (c->GetButtonStyle() == cbsEllipsis) {
                style = esEllipsis;
            } else if (c->GetButtonStyle() == cbsAuto && f) {
                bool columnWritable = !c->GetReadOnly() && !g->GetReadOnly() &&
                                      g->GetDataLink()->GetActive() &&
                                      !g->GetDataLink()->GetReadOnly();
                if (f->GetLookup() && columnWritable && g->LookupKeyWritable(f)) style = esDataList;
                else if (c->GetPickList()->GetCount() > 0 && !c->GetReadOnly()) style = esPickList;
            }
        }
    }
    // The style is settled before the base refresh, so the button strip is already reserved when
    // the text is laid out.
    SetEditStyle(style);
    TInplaceEdit::UpdateContents();
}

void TDBGridInplaceEdit::SetEditStyle(TEditStyle Value) {
    // A style change first closes an open list without accepting, because that list belongs to the
    // old style.
    if (Value == editStyle_) return;
    if (listVisible_) CloseUp(false);
    editStyle_ = Value;
    switch (Value) {
        case esPickList:
            // The pick list is created once, hidden until dropped, and reused; its close-up is
            // routed to CloseUp.
            if (!pickList_) {
                pickList_ = Create<TPopupListbox>(this);
                pickList_->SetVisible(false);
                pickList_->OnCloseUp = [this](bool accept) { CloseUp(accept); };
            }
            activeList_ = pickList_;
            break;
        case esDataList:
            // The lookup list and its data source are created on first use.
            activeList_ = DataListControl();
            break;
        default: activeList_ = nullptr; break;
    }
    // Bounds are recalculated to reserve or release the button strip, then the editor repaints.
    BoundsChanged();
    Invalidate();
}

void TDBGridInplaceEdit::BoundsChanged() {
    TInplaceEdit::BoundsChanged();
    if (editStyle_ != esSimple) {
        // The text keeps clear of the button strip.
        TRect r = Rect(2, 2, GetClientWidth() - 2 - buttonWidth_, GetClientHeight());
        SetEditRect(r, false);
    }
}

void TDBGridInplaceEdit::PaintWindow(HDC dc) {
    // The base paints the text first and the button is drawn over it. The canvas is attached only
    // for this paint and released afterwards, so it never keeps the device context.
    TInplaceEdit::PaintWindow(dc);
    if (editStyle_ == esSimple) return;
    canvas_->AttachDC(dc);
    PaintButton(canvas_);
    canvas_->FreeHandle();
}

void TDBGridInplaceEdit::PaintButton(TCanvas* c) {
    TRect r = ButtonRect();
    // Three square dots of side d, each 2d apart and centred, are drawn on a raised or sunken
    // face. d is an eighth of the client height, at least 1, and pressing shifts them by one
    // pixel. Example: height 16 gives d 2, dots spanning 10 px, so in a 17 px button x is Left+3.
    if (editStyle_ == esEllipsis) {
        c->GetBrush()->SetColor(clBtnFace);
        c->FillRect(r);
        TRect e = r;
        if (!pressed_) c->DrawEdge(e, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        else c->DrawEdge(e, BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE | BF_FLAT);
        int d = std::max(GetClientHeight() >> 3, 1);
        int x = r.Left + (r.Right - r.Left - d * 5) / 2 + (pressed_ ? 1 : 0);
        int y = r.Top + (r.Bottom - r.Top - d) / 2 + (pressed_ ? 1 : 0);
        c->GetBrush()->SetColor(clBtnText);
        for (int i = 0; i < 3; ++i) c->FillRect(Rect(x + i * 2 * d, y, x + i * 2 * d + d, y + d));
    } else {
        // The combo arrow is greyed when no list is available and drawn flat and pushed while the
        // button is held.
        uint32_t state = DFCS_SCROLLCOMBOBOX;
        if (!activeList_) state |= DFCS_INACTIVE;
        else if (pressed_) state |= DFCS_FLAT | DFCS_PUSHED;
        c->DrawFrameControl(r, DFC_SCROLL, state);
    }
}

void TDBGridInplaceEdit::DoEditButtonClick() {
    // An ellipsis click becomes the grid's OnEditButtonClick event.
    if (TCustomDBGrid* g = DBGrid()) g->EditButtonClick();
}

void TDBGridInplaceEdit::DropDown() {
    // Opens the active list under the editor at the editor's width. The pick list is (items, at
    // most DropDownRows) times the item height plus 4 pixels tall: 10 items, 7 rows and 16 px give
    // 116. It preselects the item matching the field text, or none for a null or missing field.
    if (listVisible_ || !activeList_) return;
    TCustomDBGrid* g = DBGrid();
    if (!g || g->GetSelectedIndex() < 0) return;
    TColumn* column = g->GetColumns()->Items(g->GetSelectedIndex());
    TField* field = column->GetField();
    activeList_->SetWidth(GetWidth());
    int height = 0;
    if (activeList_ == pickList_) {
        pickList_->GetFont()->Assign(GetFont());
        pickList_->SetColor(GetColor());
        pickList_->GetItems()->Assign(column->GetPickList());
        int n = pickList_->GetItems()->GetCount();
        int rows = column->GetDropDownRows();
        int ih = pickList_->GetItemHeight();
        height = (n >= rows ? rows : n) * ih + 4;
        if (!field || field->IsNull()) pickList_->SetItemIndex(-1);
        else pickList_->SetItemIndex(pickList_->GetItems()->IndexOf(field->GetText()));
    } else {
        height = PrepareDataList(column, field);
    }
    // The editor's top-left corner in screen coordinates.
    TPoint p = ClientToScreen({0, 0});
    int top = p.Y + GetHeight();
    // The list opens above the editor when below would pass the screen bottom.
    if (top + height > Screen->GetHeight()) top = p.Y - height;
    activeList_->SetBounds(p.X, top, GetWidth(), height);
    activeList_->HandleNeeded();
    // Shown without activation, so focus stays in the editor and its key handlers can forward keys
    // to the list.
    win::SetWindowPos(activeList_->GetHandle(), win::HWND_TOP, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    listVisible_ = true;
    if (activeList_ == dataList_) {
        dataList_->SetVisible(true);
        // The lookup list also gets the mouse capture while it is open.
        SetCaptureControl(dataList_);
    }
    Invalidate();
}

void TDBGridInplaceEdit::CloseUp(bool Accept) {
    // Reads the choice before hiding the list: the selected pick-list text, or a non-null lookup
    // key. Only when Accept is set and something was chosen is it written back. A lookup key goes
    // through the grid's WriteLookupKey. Pick-list text goes into the field only when the editor
    // may modify it.
    if (!listVisible_) return;
    // Releases any capture taken by the button press or by the lookup list.
    if (GetCaptureControl()) SetCaptureControl(nullptr);
    std::string value;
    bool chosen = false;
    if (activeList_ == pickList_) {
        int i = pickList_->GetItemIndex();
        if (i >= 0) {
            value = pickList_->GetItems()->Get(i);
            chosen = true;
        }
    }
    // Any active list other than the pick list counts as a lookup list.
    bool dataList = activeList_ && activeList_ != pickList_;
    Variant key;
    if (dataList) chosen = TakeDataListValue(key);
    if (activeList_ == dataList_) dataList_->SetVisible(false);
    win::SetWindowPos(activeList_->GetHandle(), 0, 0, 0, 0, 0,
                      SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    listVisible_ = false;
    // The lookup source is detached after each use, so the hidden list stays unbound from the
    // lookup dataset until the next drop-down.
    if (dataList) ReleaseDataList();
    Invalidate();
    // Runs after hiding, so a cancel still closes the list.
    if (!Accept || !chosen) return;
    TCustomDBGrid* g = DBGrid();
    if (!g) return;
    if (dataList) {
        g->WriteLookupKey(key);
    } else if (EditCanModify()) {
        if (TField* f = g->GetSelectedField()) {
            f->SetText(value);
            // The field's text is read back, so the editor shows the value as the field formats
            // it.
            SetText(f->GetText());
            SelectAll();
        }
    }
}

void TDBGridInplaceEdit::DoDropDownKeys(uint16_t& Key, TShiftState Shift) {
    // Alt+Up or Alt+Down toggles the list, and closing this way accepts. Enter or Escape without
    // Alt closes an open list, accepting only on Enter. The key is zeroed so the grid does not act
    // on it too.
    if ((Key == VK_UP || Key == VK_DOWN) && Shift.Contains(ssAlt)) {
        if (listVisible_) CloseUp(true);
        else DropDown();
        Key = 0;
    } else if ((Key == VK_RETURN || Key == VK_ESCAPE) && !Shift.Contains(ssAlt) && listVisible_) {
        CloseUp(Key == VK_RETURN);
        Key = 0;
    }
}

void TDBGridInplaceEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
    // Ctrl+Enter on an ellipsis editor acts as a button click. The queued WM_CHAR for that Enter
    // is removed so KeyPress never sees it.
    if (editStyle_ == esEllipsis && Key == VK_RETURN && Shift.Contains(ssCtrl)) {
        DoEditButtonClick();
        win::MSG m;
        win::PeekMessage(m, GetHandle(), WM_CHAR, WM_CHAR, win::PM_REMOVE);
        Key = 0;
        return;
    }
    if (editStyle_ == esPickList || editStyle_ == esDataList) {
        DoDropDownKeys(Key, Shift);
        // Keys left over while a list is open are forwarded to that list.
        if (Key && listVisible_ && activeList_) {
            // The list takes the movement keys while it is shown.
            activeList_->Perform(WM_KEYDOWN, Key, 0);
            Key = 0;
            return;
        }
    }
    // A zero key means one of the steps above already handled it.
    if (Key) TInplaceEdit::KeyDown(Key, Shift);
}

void TDBGridInplaceEdit::KeyPress(char& Key) {
    if (listVisible_ && activeList_) {
        // While a list is open, Enter (13) and Escape (27) close it and any other character goes
        // to the list, for example into the pick list's typed search.
        if (Key == 13 || Key == 27) {
            CloseUp(Key == 13);
            Key = 0;
            return;
        }
        activeList_->Perform(WM_CHAR, uint8_t(Key), 0);
        Key = 0;
        return;
    }
    TInplaceEdit::KeyPress(Key);
}

void TDBGridInplaceEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // A single left press on the button either cancels an open list or starts tracking: it takes
    // the mouse capture, shows the button pressed and drops the list if there is one. An ellipsis
    // button only tracks until MouseUp.
    if (Button == mbLeft && OverButton(X, Y) && !Shift.Contains(ssDouble)) {
        if (listVisible_) {
            CloseUp(false);
        } else {
            SetCaptureControl(this);
            tracking_ = true;
            pressed_ = true;
            Invalidate();
            if (activeList_) DropDown();
        }
        return;
    }
    if (OverButton(X, Y)) return;  // a double click on the button does nothing
    TInplaceEdit::MouseDown(Button, Shift, X, Y);
}

void TDBGridInplaceEdit::MouseMove(TShiftState Shift, int X, int Y) {
    if (tracking_) {
        // While tracking, the pressed look follows the pointer in and out of the button.
        bool over = OverButton(X, Y);
        if (over != pressed_) {
            pressed_ = over;
            Invalidate();
        }
        if (listVisible_ && activeList_) {
            // Dragging into the open list hands the press over to it.
            TPoint s = ClientToScreen({X, Y});
            TPoint l = activeList_->ScreenToClient(s);
            if (l.X >= 0 && l.Y >= 0 && l.X < activeList_->GetClientWidth() &&
                l.Y < activeList_->GetClientHeight()) {
                // Stops tracking, passes the capture to the list and sends it a left-button press
                // at the converted point, so the drag carries on as a selection in the list.
                StopTracking();
                SetCaptureControl(activeList_);
                activeList_->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(l.X, l.Y));
                return;
            }
        }
    }
    TInplaceEdit::MouseMove(Shift, X, Y);
}

void TDBGridInplaceEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Saved because StopTracking clears pressed_. The click fires only when the press began on the
    // button and the release is still over it.
    bool wasPressed = pressed_;
    StopTracking();
    if (Button == mbLeft && editStyle_ == esEllipsis && wasPressed && OverButton(X, Y))
        DoEditButtonClick();
    TInplaceEdit::MouseUp(Button, Shift, X, Y);
}

void TDBGridInplaceEdit::StopTracking() {
    if (!tracking_) return;
    tracking_ = false;
    // The capture is released only when this editor still holds it, since MouseMove may already
    // have given it to the list.
    if (GetCaptureControl() == this) SetCaptureControl(nullptr);
    if (pressed_) {
        pressed_ = false;
        Invalidate();
    }
}

void TDBGridInplaceEdit::CloseEditorMode() {
    // Leaving editor mode always cancels an open list without writing.
    StopTracking();
    CloseUp(false);
    TInplaceEdit::CloseEditorMode();
}

// The focus goes back to the grid before the editor disappears: hiding a focused window
// would hand it to the form and make the grid see an exit (posting or cancelling its record).
void TDBGridInplaceEdit::Hide() {
    // CanFocus is checked so the grid can really take the focus before the editor hides; the list
    // is closed first, without accepting.
    if (GetVisible() && TWinControl::Focused() && GetGrid() && GetGrid()->CanFocus()) {
        if (listVisible_) CloseUp(false);
        GetGrid()->SetFocus();
    }
    TInplaceEdit::Hide();
}

TWinControl* TDBGridInplaceEdit::DataListControl() {
    // The lookup list is created once with its own data source. A left release inside its client
    // area accepts, and a press outside closes it without accepting.
    if (!dataList_) {
        dataList_ = Create<TPopupDataList>(this);
        dataList_->OnMouseUp = [this](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
            if (Button == mbLeft && PtInRect(dataList_->GetClientRect(), TPoint{X, Y})) CloseUp(true);
        };
        dataList_->OnOutsidePress = [this](TObject*) { CloseUp(false); };
        lookupSource_ = Create<TDataSource>(this);
    }
    return dataList_;
}

// The platform's pop-up lookup list over the field's lookup dataset, on the record whose key
// the field's key field holds. Returns the list's height.
int TDBGridInplaceEdit::PrepareDataList(TColumn* Column, TField* Field) {
    dataList_->SetColor(GetColor());
    dataList_->GetFont()->Assign(GetFont());
    // At least one row even if DropDownRows is zero or negative; the height is rows times item
    // height plus 2, so 7 rows of 16 px give 114.
    int rows = std::max(1, Column->GetDropDownRows());
    dataList_->SetRowCount(rows);
    lookupSource_->SetDataSet(Field->GetLookupDataSet());
    dataList_->SetListSource(lookupSource_);
    dataList_->SetKeyField(Field->GetLookupKeyFields());
    dataList_->SetListField(Field->GetLookupResultField());
    // The starting key comes from the key field in the field's own dataset; without one the list
    // gets a null key.
    TField* ownKey = Field->GetDataSet() ? Field->GetDataSet()->FindField(Field->GetKeyFields()) : nullptr;
    dataList_->SetKeyValue(ownKey ? ownKey->GetValue() : Variant{});
    return rows * dataList_->ItemHeight() + 2;
}

bool TDBGridInplaceEdit::TakeDataListValue(Variant& Key) {
    if (!dataList_) return false;
    // A null key means nothing was picked, so CloseUp writes nothing.
    Key = dataList_->GetKeyValue();
    return !VarIsNull(Key);
}

void TDBGridInplaceEdit::ReleaseDataList() {
    dataList_->SetListSource(nullptr);
    lookupSource_->SetDataSet(nullptr);
}

}  // namespace vcl

// ---- TCustomDBGrid ----
namespace vcl {

TCustomDBGrid::TCustomDBGrid(TComponent* AOwner) : TCustomGrid(AOwner) {
    // The title font starts as a copy of the control font, and its changes refresh the column
    // titles and the layout.
    titleFont_ = Create<TFont>();
    titleFont_->Assign(GetFont());
    titleFont_->OnChange = [this](TObject*) { TitleFontChanged(); };
    // The grid owns the bookmark list and deletes it in the destructor.
    bookmarks_ = new TBookmarkList(this);
    // A 2 by 2 grid with one fixed column and row (indicator and titles) until the first layout
    // sizes it.
    SetColCount(2);
    SetRowCount(2);
    SetFixedCols(1);
    SetFixedRows(1);
    UpdateGridOptions();
}

// The factories are virtual: they run once the descendant is complete.
void TCustomDBGrid::AfterConstruction() {
    // Columns and link exist only from here on; LayoutChanged returns early while either is
    // missing, so no layout runs before this point.
    columns_ = CreateColumns();
    dataLink_ = CreateDataLink();
    TCustomGrid::AfterConstruction();
    // Row heights are measured once the base grid is fully constructed.
    UpdateRowHeights();
}

void TCustomDBGrid::BeforeDestruction() {
    // Detaching the data source before teardown stops dataset events from reaching a
    // half-destroyed grid.
    if (dataLink_) dataLink_->SetDataSource(nullptr);
    TCustomGrid::BeforeDestruction();
}

TCustomDBGrid::~TCustomDBGrid() {
    if (dataLink_) {
        // The link's back pointer is cleared before freeing it; every link handler checks grid_,
        // so late events do nothing.
        dataLink_->grid_ = nullptr;
        dataLink_->Free();
    }
    if (columns_) columns_->Free();
    delete bookmarks_;
    titleFont_->Free();
    delete measureCanvas_;
}

TDBGridColumns* TCustomDBGrid::CreateColumns() {
    return Create<TDBGridColumns>(this, TColumn::StaticClass());
}

TGridDataLink* TCustomDBGrid::CreateDataLink() { return Create<TGridDataLink>(this); }

TInplaceEdit* TCustomDBGrid::CreateEditor() { return Create<TDBGridInplaceEdit>(this); }

TCanvas& TCustomDBGrid::MeasureCanvas() const {
    // An off-screen canvas used only to measure text heights. It is created lazily inside a const
    // method, so the member must be mutable.
    if (!measureCanvas_) measureCanvas_ = new TCanvas();
    return *measureCanvas_;
}

// True only for a customized collection; default columns are rebuilt from fields at layout time.
bool TCustomDBGrid::IsColumnsStored() const { return columns_->GetState() == csCustomized; }

void TCustomDBGrid::SetDataSource(TDataSource* Value) {
    if (Value == dataLink_->GetDataSource()) return;
    // Bookmarks belong to the old dataset, so the selection is cleared before switching.
    bookmarks_->Clear();
    dataLink_->SetDataSource(Value);
    // FreeNotification makes the source's destruction reach Notification, which detaches it.
    if (Value) Value->FreeNotification(this);
    // Runs the grid's activation step directly, so the layout is refreshed even when the link's
    // active state does not change.
    LinkActive(dataLink_->GetActive());
}

void TCustomDBGrid::SetReadOnly(bool Value) {
    if (readOnly_ == Value) return;
    readOnly_ = Value;
    // A new layout refreshes tab stops, the editor and the painting.
    LayoutChanged();
}

void TCustomDBGrid::SetOptions(TDBGridOptions Value) {
    if (dbOptions_ == Value) return;
    // Row select shows no editor; multi-select needs whole rows to click on.
    if (Value.Contains(dgRowSelect)) Value -= TDBGridOptions{dgAlwaysShowEditor, dgEditing};
    // XOR of the old and new bits is the set of options that flipped. In the example changed is
    // {dgEditing, dgRowSelect}, which needs no layout, only a repaint.
    TDBGridOptions changed = TDBGridOptions::FromBits(Value.Bits() ^ dbOptions_.Bits());
    dbOptions_ = Value;
    // Turning multi-select off drops the selection it held.
    if (changed.Contains(dgMultiSelect) && !Value.Contains(dgMultiSelect)) bookmarks_->Clear();
    UpdateGridOptions();
    // Titles and the indicator change the row and column offsets, and the line options change row
    // heights, so these need a full layout.
    if (!(changed * TDBGridOptions{dgTitles, dgIndicator, dgRowLines, dgColLines}).Empty())
        LayoutChanged();
    else
        Invalidate();
}

void TCustomDBGrid::UpdateGridOptions() {
    // Fixed-cell lines, focus drawing and column moving are always on; the rest mirror the grid's
    // own options.
    TGridOptions o{goFixedHorzLine, goFixedVertLine, goDrawFocusSelected, goColMoving};
    if (dbOptions_.Contains(dgColLines)) o += TGridOptions{goVertLine};
    if (dbOptions_.Contains(dgRowLines)) o += TGridOptions{goHorzLine};
    if (dbOptions_.Contains(dgColumnResize)) o += TGridOptions{goColSizing};
    if (dbOptions_.Contains(dgTabs)) o += TGridOptions{goTabs};
    if (dbOptions_.Contains(dgRowSelect)) o += TGridOptions{goRowSelect};
    if (dbOptions_.Contains(dgEditing)) o += TGridOptions{goEditing};
    if (dbOptions_.Contains(dgAlwaysShowEditor)) o += TGridOptions{goAlwaysShowEditor};
    TCustomGrid::SetOptions(o);
}

// ---- layout ----

void TCustomDBGrid::BeginLayout() {
    BeginUpdate();
    // Nested calls are counted; only the outermost locks the columns collection.
    if (layoutLock_++ == 0) columns_->BeginUpdate();
}

void TCustomDBGrid::EndLayout() {
    // Only the call that brings the count to zero unlocks the columns and runs a deferred layout.
    // The base update ends on every call, also when that layout throws.
    if (layoutLock_ > 0 && --layoutLock_ == 0) {
        columns_->EndUpdate();
        if (layoutPending_) {
            layoutPending_ = false;
            try {
                InternalLayout();
            } catch (...) {
                EndUpdate();
                throw;
            }
        }
    }
    EndUpdate();
}

void TCustomDBGrid::DeferLayout() { layoutPending_ = true; }

void TCustomDBGrid::LayoutChanged() {
    // Nothing happens during loading or destruction, or before AfterConstruction creates columns
    // and link; Loaded relayouts afterwards.
    if (IsLoading() || IsDestroying() || !columns_ || !dataLink_) return;
    // Inside a lock or a running layout, the request is only remembered and runs later, once.
    if (layoutLock_ > 0 || inLayout_) {
        DeferLayout();
        return;
    }
    InternalLayout();
}

void TCustomDBGrid::ColumnsChanged(TColumn* Column) {
    (void)Column;
    // Column edits the grid makes itself (building defaults, syncing widths, moving) raise
    // buildingDefaults_ so they do not start another layout.
    if (buildingDefaults_ > 0) return;
    LayoutChanged();
}

void TCustomDBGrid::ColumnLookChanged(TColumn* Column) {
    // A change in looks only repaints that column, and the editor if it edits that column; no
    // layout runs.
    int i = Column->GetIndex();
    int raw = DataToRawColumn(i);
    if (raw >= 0) InvalidateCol(raw);
    if (GetEditorMode() && i == GetSelectedIndex()) InvalidateEditor();
}

void TCustomDBGrid::InternalLayout() {
    // Full layout in fixed order: rebind fields, rebuild default columns, map visible columns, set
    // offsets, then row heights, column widths, row count, current row and scroll bar. inLayout_
    // turns nested LayoutChanged calls into a pending flag.
    if (IsLoading() || IsDestroying()) return;
    inLayout_ = true;
    try {
        TDataSet* ds = dataLink_->GetActive() ? dataLink_->GetDataSet() : nullptr;
        // Each column looks its field up again from the current dataset, which is null when the
        // link is inactive.
        for (int i = 0; i < columns_->GetCount(); ++i) columns_->Items(i)->ResetField();
        if (columns_->GetState() == csDefault) {
            // The default columns: one per visible field. Columns of fields that stay keep
            // their place and their looks; new fields follow in field order.
            ++buildingDefaults_;
            columns_->BeginUpdate();
            try {
                std::vector<TField*> fields;
                if (ds)
                    for (TField* f : ds->Fields().List())
                        if (f->GetVisible()) fields.push_back(f);
                // Deleting from the back keeps the remaining indices valid during the loop.
                for (int i = columns_->GetCount() - 1; i >= 0; --i) {
                    TColumn* c = columns_->Items(i);
                    bool keep = std::any_of(fields.begin(), fields.end(), [c](TField* f) {
                        return SameText(f->GetFieldName(), c->GetFieldName());
                    });
                    // Example: columns A,B,C and visible fields B,D: A and C are deleted here, and
                    // D is appended below, giving B,D.
                    if (!keep) columns_->Delete(i);
                }
                for (TField* f : fields) {
                    bool have = false;
                    for (int i = 0; i < columns_->GetCount() && !have; ++i)
                        have = SameText(columns_->Items(i)->GetFieldName(), f->GetFieldName());
                    if (!have) {
                        auto* c = static_cast<TColumn*>(columns_->TCollection::Add());
                        // Default columns are marked not stored, so they stay out of the streamed
                        // form.
                        c->SetStored(false);
                        c->SetFieldName(f->GetFieldName());
                    }
                }
            } catch (...) {
                columns_->EndUpdate();
                --buildingDefaults_;
                throw;
            }
            columns_->EndUpdate();
            --buildingDefaults_;
        }
        // visibleCols_ maps a display position to a collection index. Example: columns 0,1,2 with
        // 1 hidden give {0,2}; with the indicator on, raw column 2 shows column 2.
        visibleCols_.clear();
        for (int i = 0; i < columns_->GetCount(); ++i)
            if (columns_->Items(i)->GetVisible()) visibleCols_.push_back(i);
        // The offsets (1 or 0) convert raw grid coordinates into data coordinates everywhere else.
        indicatorOffset_ = dbOptions_.Contains(dgIndicator) ? 1 : 0;
        titleOffset_ = dbOptions_.Contains(dgTitles) ? 1 : 0;
        UpdateRowHeights();
        SetColumnAttributes();
        UpdateRowCount();
        UpdateActive();
        UpdateScrollBar();
    } catch (...) {
        inLayout_ = false;
        throw;
    }
    inLayout_ = false;
    // A layout requested while this one ran is performed now. The early return leaves invalidation
    // to that nested run.
    if (layoutPending_ && layoutLock_ == 0) {
        layoutPending_ = false;
        InternalLayout();
        return;
    }
    InvalidateEditor();
    Invalidate();
}

void TCustomDBGrid::SetColumnAttributes() {
    int n = int(visibleCols_.size());
    // At least one data column is kept so the grid is never only fixed columns; with no visible
    // column that placeholder gets the default width.
    int cols = std::max(n, 1) + indicatorOffset_;
    // The current column is clamped before the count shrinks. It is written directly, not through
    // MoveCol, so no column events fire.
    if (GetCol() >= cols) current_.X = cols - 1;
    SetColCount(cols);
    SetFixedCols(indicatorOffset_);
    if (indicatorOffset_) SetColWidths(0, kIndicatorWidth);
    for (int i = 0; i < n; ++i) {
        TColumn* c = columns_->Items(visibleCols_[size_t(i)]);
        TField* f = c->GetField();
        SetColWidths(i + indicatorOffset_, c->GetWidth());
        // Only columns whose value can be written are tab stops: link active, field present,
        // column not read-only, field not calculated.
        SetTabStops(i + indicatorOffset_, dataLink_->GetActive() && f && !c->GetReadOnly() &&
                                              f->GetFieldKind() != fkCalculated);
    }
    if (n == 0) SetColWidths(indicatorOffset_, GetDefaultColWidth());
}

void TCustomDBGrid::UpdateRowHeights() {
    if (updatingRowHeights_) return;
    updatingRowHeights_ = true;
    TCanvas& c = MeasureCanvas();
    c.SetFont(GetFont());
    int h = c.TextHeight("Wg") + 3;
    if (dbOptions_.Contains(dgRowLines)) h += GetGridLineWidth();
    int titleH = 0;
    if (dbOptions_.Contains(dgTitles)) {
        c.SetFont(titleFont_);
        titleH = c.TextHeight("Wg") + 4;
        for (int i : visibleCols_) {
            c.SetFont(columns_->Items(i)->GetTitle()->GetFont());
            titleH = std::max(titleH, c.TextHeight("Wg") + 4);
        }
    }
    SetDefaultRowHeight(h);
    // Only row 0 is sized, and only when titles are shown (titleH stays 0 otherwise).
    if (titleH > 0 && GetRowCount() > 0) SetRowHeights(0, titleH);
    updatingRowHeights_ = false;
}

void TCustomDBGrid::TitleFontChanged() {
    // Each column title refreshes its default font, and the layout runs again for the row heights.
    for (int i = 0; columns_ && i < columns_->GetCount(); ++i)
        columns_->Items(i)->GetTitle()->RefreshDefaultFont();
    LayoutChanged();
}

void TCustomDBGrid::CMFontChanged(TMessage& M) {
    TCustomGrid::CMFontChanged(M);
    // The same refresh for the control font, applied to the columns.
    for (int i = 0; columns_ && i < columns_->GetCount(); ++i) columns_->Items(i)->RefreshDefaultFont();
    LayoutChanged();
}

void TCustomDBGrid::UpdateRowCount() {
    // Guards against re-entry, because changing rows and heights can lead back here through the
    // size and row-height notifications.
    if (inRowCount_) return;
    inRowCount_ = true;
    try {
        InternalUpdateRowCount();
    } catch (...) {
        inRowCount_ = false;
        throw;
    }
    inRowCount_ = false;
}

void TCustomDBGrid::InternalUpdateRowCount() {
    if (GetRowCount() <= titleOffset_) SetRowCount(titleOffset_ + 1);
    SetFixedRows(titleOffset_);
    // With no data, one blank data row is shown, and the buffer is still sized to the rows that
    // fit.
    if (!dataLink_->GetActive() || dataLink_->GetRecordCount() == 0) {
        SetRowCount(titleOffset_ + 1);
        dataLink_->SetBufferCount(std::max(1, GetVisibleRowCount()));
        return;
    }
    // Enough rows for the client area to count the rows that fit, then as many rows as the
    // window holds records.
    SetRowCount(1000);
    dataLink_->SetBufferCount(std::max(1, GetVisibleRowCount()));
    SetRowCount(dataLink_->GetRecordCount() + titleOffset_);
    // In row-select mode the first data row is brought back to the top.
    if (dbOptions_.Contains(dgRowSelect) && GetTopRow() != GetFixedRows()) SetTopRow(GetFixedRows());
    UpdateActive();
}

void TCustomDBGrid::UpdateActive() {
    // The grid row follows the link's active record: active record plus title offset, so record 3
    // with titles is row 4. It is skipped when that row does not exist yet. selecting_ marks the
    // move as driven by the grid itself.
    if (!dataLink_->GetActive() || IsLoading()) return;
    int newRow = dataLink_->GetActiveRecord() + titleOffset_;
    if (newRow >= GetRowCount()) return;
    if (GetRow() != newRow) {
        if (!dbOptions_.Contains(dgAlwaysShowEditor)) HideEditor();
        selecting_ = true;
        try {
            MoveColRow(GetCol(), newRow, false, false);
        } catch (...) {
            selecting_ = false;
            throw;
        }
        selecting_ = false;
        InvalidateEditor();
    }
    // The editor is refreshed when the field's text no longer matches what it last loaded.
    if (TField* f = GetSelectedField(); f && f->GetText() != editText_) InvalidateEditor();
}

// A three-position bar: the beginning, somewhere in between, the end.
void TCustomDBGrid::UpdateScrollBar() {
    // The range is 0..4 and is reset only when it differs. The position is 0 at the start, 4 at
    // the end and 2 otherwise, and WMVScroll reads positions 1 and 3 as page moves.
    if (!dataLink_->GetActive() || !HandleAllocated()) return;
    TDataSet* ds = dataLink_->GetDataSet();
    int lo = 0, hi = 0;
    win::GetScrollRange(GetHandle(), SB_VERT, lo, hi);
    if (lo != 0 || hi != 4) win::SetScrollRange(GetHandle(), SB_VERT, 0, 4, false);
    int pos = ds->GetBOF() ? 0 : ds->GetEOF() ? 4 : 2;
    if (win::GetScrollPos(GetHandle(), SB_VERT) != pos) win::SetScrollPos(GetHandle(), SB_VERT, pos, true);
}

// The horizontal bar follows the columns as in the base grid; the vertical bar follows the
// dataset (UpdateScrollBar), never the rows, which always fit the window.
void TCustomDBGrid::UpdateScrollRange() {
    if (!HandleAllocated()) return;
    // During an update it only records that an update is pending.
    if (Updating()) {
        updatePending_ = true;
        return;
    }
    HWND h = GetHandle();
    bool vert = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
    bool horz = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
    // Without data, or with the vertical bar turned off, the range is emptied.
    if (!vert || !dataLink_ || !dataLink_->GetActive()) SetScrollRange(h, SB_VERT, 0, 0, true);
    else UpdateScrollBar();
    // Showing or hiding the horizontal bar changes the client area and so the maximum left column.
    // A second round recomputes with the new insets and stops once the bar's visibility holds.
    for (int round = 0; round < 2; ++round) {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        TGridCoord maxTL = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, info);
        bool hWas = IsScrollBarShown(h, SB_HORZ);
        // Example: one fixed column and a maximum left column of 3 give the range 1..3; when
        // everything fits the bar gets an empty range.
        if (horz && maxTL.X > fixedCols_) SetScrollRange(h, SB_HORZ, fixedCols_, maxTL.X, true);
        else SetScrollRange(h, SB_HORZ, 0, 0, true);
        UpdateNonClientInsets();
        if (hWas == IsScrollBarShown(h, SB_HORZ)) break;
    }
    TGridDrawInfo info;
    CalcDrawInfo(info);
    TGridCoord maxTL = CalcMaxTopLeft({colCount_ - 1, rowCount_ - 1}, info);
    // The left column is pulled back if the resize left it past the new maximum.
    if (topLeft_.X > maxTL.X) MoveTopLeft(maxTL.X, topLeft_.Y);
    UpdateScrollPos();
}

void TCustomDBGrid::UpdateScrollPos() {
    if (!HandleAllocated()) return;
    HWND h = GetHandle();
    // Only the horizontal position follows the left column; the vertical one is set by
    // UpdateScrollBar.
    if (IsScrollBarShown(h, SB_HORZ) && GetScrollPos(h, SB_HORZ) != topLeft_.X)
        SetScrollPos(h, SB_HORZ, topLeft_.X, true);
}

// ---- the data side ----

void TCustomDBGrid::LinkActive(bool Value) {
    // Deactivation hides the editor first and the selection is always cleared. The scroll bar is
    // updated even when the layout throws, and an always-visible editor reopens on activation.
    if (!Value) HideEditor();
    bookmarks_->Clear();
    try {
        LayoutChanged();
    } catch (...) {
        UpdateScrollBar();
        throw;
    }
    UpdateScrollBar();
    if (Value && dbOptions_.Contains(dgAlwaysShowEditor)) ShowEditor();
}

void TCustomDBGrid::DataChanged() {
    // Contents changed: recount rows, then update the scroll bar and current row, and repaint
    // everything.
    UpdateRowCount();
    UpdateScrollBar();
    UpdateActive();
    InvalidateEditor();
    Invalidate();
}

void TCustomDBGrid::EditingChanged() {
    // Repaints the current row's indicator so it shows the edit or insert glyph.
    if (dbOptions_.Contains(dgIndicator)) InvalidateCell(0, GetRow());
}

void TCustomDBGrid::RecordChanged(TField* Field) {
    // An open editor reloads its text from the field.
    if (GetEditorMode()) UpdateText();
    // A null field means the whole record changed; otherwise only the raw columns showing that
    // field are repainted.
    if (!Field) {
        Invalidate();
    } else {
        for (size_t i = 0; i < visibleCols_.size(); ++i)
            if (columns_->Items(visibleCols_[i])->GetField() == Field)
                InvalidateCol(int(i) + indicatorOffset_);
    }
    TField* cf = GetSelectedField();
    // When the selected field changed and its text differs from the editor's last text, the editor
    // is refreshed and its selection dropped.
    if ((!Field || cf == Field) && cf && cf->GetText() != editText_) {
        InvalidateEditor();
        if (TInplaceEdit* e = GetInplaceEditor()) e->Deselect();
    }
}

void TCustomDBGrid::UpdateData() {
    if (GetEditorMode()) UpdateText();  // the editor's text as it is now
    // The link calls this only when modified; the grid's editText_ is written into the selected
    // field.
    if (TField* f = GetSelectedField()) f->SetText(editText_);
}

void TCustomDBGrid::Scroll(int Distance) {
    if (!dataLink_->GetActive()) return;
    // The current row's rectangle before the move, repainted below together with the new one.
    TRect oldRect = BoxRect(0, GetRow(), GetColCount() - 1, GetRow());
    // The active record lies past the last data row, so the window holds more records than the
    // grid has rows.
    if (dataLink_->GetActiveRecord() >= GetRowCount() - titleOffset_) UpdateRowCount();
    UpdateScrollBar();
    UpdateActive();
    TRect newRect = BoxRect(0, GetRow(), GetColCount() - 1, GetRow());
    if (HandleAllocated()) {
        // Validating first drops pending paint of the old row, which is then queued again without
        // erasing its background.
        win::ValidateRect(GetHandle(), &oldRect);
        win::InvalidateRect(GetHandle(), &oldRect, false);
        win::InvalidateRect(GetHandle(), &newRect, false);
    }
    if (Distance != 0) {
        HideEditor();
        // A move larger than the visible rows repaints everything; smaller moves scroll the
        // pixels.
        bool whole = std::abs(Distance) > GetVisibleRowCount();
        if (whole) {
            Invalidate();
        } else if (HandleAllocated()) {
            // Example: row height 17 plus a 1 px line is 18, so a Distance of 2 scrolls the data
            // area up 36 px.
            int rowHeight = GetDefaultRowHeight();
            if (dbOptions_.Contains(dgRowLines)) rowHeight += GetGridLineWidth();
            // The scrolled area runs from the first data cell to far below the last row, so titles
            // and indicator stay put.
            TRect area = BoxRect(indicatorOffset_, titleOffset_, GetColCount() - 1, 1000);
            win::ScrollWindow(GetHandle(), 0, -rowHeight * Distance, &area, &area);
            // The indicator does not scroll, so the two marker rows are invalidated again after
            // the scroll.
            if (indicatorOffset_) {
                win::InvalidateRect(GetHandle(), &oldRect, false);
                win::InvalidateRect(GetHandle(), &newRect, false);
            }
        }
        if (dbOptions_.Contains(dgAlwaysShowEditor)) ShowEditor();
    }
    // Paints now so the move shows at once, unless an update is in progress.
    if (!Updating() && HandleAllocated()) Update();
}

// ---- columns and fields ----

int TCustomDBGrid::RawToDataColumn(int ACol) const {
    // Raw column to collection index through the visible map; -1 for the indicator or beyond.
    // Example: indicator on and map {0,2}: raw 2 gives 2, raw 0 gives -1.
    int i = ACol - indicatorOffset_;
    if (i < 0 || i >= int(visibleCols_.size())) return -1;
    return visibleCols_[size_t(i)];
}

int TCustomDBGrid::DataToRawColumn(int ACol) const {
    // Inverse lookup by linear search; a hidden column gives -1.
    for (size_t i = 0; i < visibleCols_.size(); ++i)
        if (visibleCols_[i] == ACol) return int(i) + indicatorOffset_;
    return -1;
}

int TCustomDBGrid::GetSelectedIndex() const { return RawToDataColumn(GetCol()); }

void TCustomDBGrid::SetSelectedIndex(int Value) {
    int raw = DataToRawColumn(Value);
    // A hidden or unknown column is ignored.
    if (raw >= 0) MoveCol(raw);
}

TField* TCustomDBGrid::GetSelectedField() const {
    int i = GetSelectedIndex();
    return i >= 0 && i < columns_->GetCount() ? columns_->Items(i)->GetField() : nullptr;
}

void TCustomDBGrid::SetSelectedField(TField* Value) {
    if (!Value) return;
    // Moves to the first visible column bound to the field; without a match the current column
    // stays.
    for (size_t i = 0; i < visibleCols_.size(); ++i)
        if (columns_->Items(visibleCols_[i])->GetField() == Value) {
            MoveCol(int(i) + indicatorOffset_);
            return;
        }
}

// Counts visible columns, not the dataset's fields.
int TCustomDBGrid::GetFieldCount() const { return int(visibleCols_.size()); }

TField* TCustomDBGrid::GetFields(int Index) const {
    if (Index < 0 || Index >= int(visibleCols_.size())) return nullptr;
    return columns_->Items(visibleCols_[size_t(Index)])->GetField();
}

bool TCustomDBGrid::ValidFieldIndex(int FieldIndex) const {
    return FieldIndex >= 0 && FieldIndex < GetFieldCount() && GetFields(FieldIndex);
}

bool TCustomDBGrid::LookupKeyWritable(TField* f) const {
    TDataSet* ds = f->GetDataSet();
    // A lookup field is writable only when its key fields name a modifiable field in its own
    // dataset and the lookup dataset, key fields and result field are all set.
    if (!ds || f->GetKeyFields().empty()) return false;
    TField* key = ds->FindField(f->GetKeyFields());
    return key && key->GetCanModify() && f->GetLookupDataSet() &&
           !f->GetLookupKeyFields().empty() && !f->GetLookupResultField().empty();
}

void TCustomDBGrid::WriteLookupKey(const Variant& Key) {
    // Writes the chosen lookup key into the key field. This needs the link in edit mode. modified_
    // is cleared so old editor text is not written over the new value, and editText_ takes the
    // lookup field's new text.
    TField* f = GetSelectedField();
    if (!f || !f->GetDataSet()) return;
    TField* key = f->GetDataSet()->FindField(f->GetKeyFields());
    if (!key || !key->GetCanModify()) return;
    if (!dataLink_->Edit()) return;
    key->SetValue(Key);
    dataLink_->modified_ = false;
    editText_ = f->GetText();
    InvalidateEditor();
}

void TCustomDBGrid::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomGrid::Notification(AComponent, Operation);
    if (Operation != opRemove) return;
    // On removal of the data source the grid detaches it; on removal of a field, columns bound to
    // it are unbound so none keeps the destroyed field.
    if (dataLink_ && AComponent == dataLink_->GetDataSource()) {
        SetDataSource(nullptr);
    } else if (auto* f = dynamic_cast<TField*>(AComponent); f && columns_) {
        for (int i = 0; i < columns_->GetCount(); ++i)
            if (columns_->Items(i)->GetField() == f) columns_->Items(i)->ResetField();
    }
}

// ---- moving the current column ----

void TCustomDBGrid::MoveCol(int RawCol) {
    // Pending editor text is written before the column changes.
    dataLink_->UpdateData();
    // The target is clamped to the data columns.
    if (RawCol >= GetColCount()) RawCol = GetColCount() - 1;
    if (RawCol < indicatorOffset_) RawCol = indicatorOffset_;
    int oldCol = GetCol();
    if (RawCol == oldCol) return;
    // OnColExit runs once; inColExit_ stops a handler that moves the column itself from triggering
    // a second exit. If the handler moved the column, this move is dropped.
    if (!inColExit_) {
        inColExit_ = true;
        try {
            ColExit();
        } catch (...) {
            inColExit_ = false;
            throw;
        }
        inColExit_ = false;
        if (GetCol() != oldCol) return;
    }
    if (!dbOptions_.Contains(dgAlwaysShowEditor)) HideEditor();
    selecting_ = true;
    try {
        MoveColRow(RawCol, GetRow(), true, true);
    } catch (...) {
        selecting_ = false;
        throw;
    }
    selecting_ = false;
    // OnColEnter fires only when the column really changed.
    if (GetCol() != oldCol) ColEnter();
}

void TCustomDBGrid::SelectDataColumn(int DataCol) { SetSelectedIndex(DataCol); }

bool TCustomDBGrid::SelectCell(int ACol, int ARow) {
    (void)ARow;
    // The indicator column can never be selected.
    if (ACol < indicatorOffset_) return false;
    return TCustomGrid::SelectCell(ACol, ARow);
}

void TCustomDBGrid::ColEnter() {
    if (OnColEnter) OnColEnter(this);
}

void TCustomDBGrid::ColExit() {
    if (OnColExit) OnColExit(this);
}

void TCustomDBGrid::EditButtonClick() {
    if (OnEditButtonClick) OnEditButtonClick(this);
}

void TCustomDBGrid::TitleClick(TColumn* Column) {
    if (OnTitleClick) OnTitleClick(Column);
}

void TCustomDBGrid::CellClick(TColumn* Column) {
    if (OnCellClick) OnCellClick(Column);
}

// The editor works for the grid: while it has the focus the grid counts as the active control.
bool TCustomDBGrid::IsActiveControl() {
    if (TCustomGrid::IsActiveControl()) return true;
    TCustomForm* f = GetParentForm(this);
    TInplaceEdit* e = GetInplaceEditor();
    return f && e && f->GetActiveControl() == e;
}

bool TCustomDBGrid::AcquireFocus() {
    // Always true at design time. Returns whether focus was obtained when it was needed; already
    // focused, or unable to focus, also gives true.
    if (IsDesigning()) return true;
    if (CanFocus() && !Focused()) {
        SetFocus();
        return Focused();
    }
    return true;
}

// ---- painting ----

bool TCustomDBGrid::HighlightCell(int DataCol, int DataRow, const std::string& Value,
                                  TGridDrawState AState) {
    (void)DataCol;
    (void)DataRow;
    (void)Value;
    // Multi-selected rows highlight whatever the focus. Otherwise the selected cell highlights
    // when focused or with always-show-selection, and during updates only in row-select mode. The
    // bookmark check reads the link's current record, so the caller must have switched to the row
    // (DrawCell's guard).
    if (dbOptions_.Contains(dgMultiSelect) && dataLink_->GetActive() &&
        bookmarks_->GetCurrentRowSelected())
        return true;
    return AState.Contains(gdSelected) &&
           (dbOptions_.Contains(dgAlwaysShowSelection) || Focused()) &&
           (!Updating() || dbOptions_.Contains(dgRowSelect));
}

void TCustomDBGrid::WriteText(TCanvas* ACanvas, const TRect& ARect, int DX, int DY,
                              const std::string& Text, TAlignment Alignment) {
    TColor brush = ACanvas->GetBrush()->GetColor();
    // When the device shows the brush colour exactly, text is drawn with TextRect. Right alignment
    // keeps a 3 px margin. Centring uses half widths: a 0..100 rect with 40 px text starts at 30.
    if (GetNearestColor(ACanvas, brush) == ColorToRGB(brush)) {
        int left;
        switch (Alignment) {
            case taLeftJustify: left = ARect.Left + DX; break;
            case taRightJustify: left = ARect.Right - ACanvas->TextWidth(Text) - 3; break;
            default:
                left = ARect.Left + ((ARect.Right - ARect.Left) >> 1) - (ACanvas->TextWidth(Text) >> 1);
                break;
        }
        ACanvas->TextRect(ARect, left, ARect.Top + DY, Text);
    } else {
        // A colour the device cannot show purely: fill, then draw the text over it.
        ACanvas->FillRect(ARect);
        TRect r = Rect(ARect.Left + DX, ARect.Top + DY, ARect.Right - 3, ARect.Bottom);
        uint32_t flags = DT_EXPANDTABS | DT_NOPREFIX |
                         (Alignment == taRightJustify ? DT_RIGHT : Alignment == taCenter ? DT_CENTER : DT_LEFT);
        TBrushStyle old = ACanvas->GetBrush()->GetStyle();
        ACanvas->GetBrush()->SetStyle(bsClear);
        ACanvas->DrawText(Text, r, flags);
        ACanvas->GetBrush()->SetStyle(old);
    }
}

void TCustomDBGrid::DrawIndicator(const TRect& ARect, int ARow) {
    // The indicator for a buffer row is filled with the fixed colour. A glyph appears only for the
    // current record (I-beam in edit, star in insert, arrow otherwise) or for a selected row,
    // which gets a small circle.
    TCanvas* c = GetCanvas();
    c->GetBrush()->SetColor(GetFixedColor());
    c->FillRect(ARect);
    if (!dataLink_->GetActive() || ARow < 0 || ARow >= dataLink_->GetRecordCount()) return;
    bool current = ARow == dataLink_->GetActiveRecord();
    bool multi = dbOptions_.Contains(dgMultiSelect) && bookmarks_->RowSelected(ARow);
    if (!current && !multi) return;
    TDataSet* ds = dataLink_->GetDataSet();
    int cx = (ARect.Left + ARect.Right) / 2, cy = (ARect.Top + ARect.Bottom) / 2;
    c->GetPen()->SetColor(clBlack);
    c->GetBrush()->SetColor(clBlack);
    TDataSetState st = ds->GetState();
    if (current && st == dsEdit) {
        // The edit caret: an I-beam.
        c->MoveTo(cx - 2, cy - 4); c->LineTo(cx + 3, cy - 4);
        c->MoveTo(cx, cy - 4); c->LineTo(cx, cy + 5);
        c->MoveTo(cx - 2, cy + 4); c->LineTo(cx + 3, cy + 4);
    } else if (current && st == dsInsert) {
        // The insert star.
        c->MoveTo(cx - 3, cy); c->LineTo(cx + 4, cy);
        c->MoveTo(cx, cy - 3); c->LineTo(cx, cy + 4);
        c->MoveTo(cx - 2, cy - 2); c->LineTo(cx + 3, cy + 3);
        c->MoveTo(cx + 2, cy - 2); c->LineTo(cx - 3, cy + 3);
    } else if (current) {
        // The current-record arrow, with a dot behind it on a selected row.
        int x = multi ? cx - 1 : cx - 2;
        c->Polygon({{x, cy - 4}, {x + 4, cy}, {x, cy + 4}});
        if (multi) c->FillRect(Rect(ARect.Left + 1, cy - 1, ARect.Left + 3, cy + 1));
    } else {
        c->Ellipse(cx - 2, cy - 2, cx + 3, cy + 3);
    }
}

void TCustomDBGrid::DrawCell(int ACol, int ARow, TRect ARect, TGridDrawState AState) {
    TCanvas* c = GetCanvas();
    if (IsLoading() || !columns_) {
        c->GetBrush()->SetColor(GetColor());
        c->FillRect(ARect);
        return;
    }
    // Raw cell to data coordinates; negative values mark the title row or the indicator column.
    int dataRow = ARow - titleOffset_;
    int dataCol = ACol - indicatorOffset_;
    // A fixed cell left of the data columns is the indicator, or the empty corner above it.
    if (AState.Contains(gdFixed) && dataCol < 0) {
        if (dataRow >= 0) DrawIndicator(ARect, dataRow);
        else {
            c->GetBrush()->SetColor(GetFixedColor());
            c->FillRect(ARect);
        }
    } else {
        int colIndex = RawToDataColumn(ACol);
        TColumn* column = colIndex >= 0 ? columns_->Items(colIndex) : nullptr;
        if (dataRow < 0) {
            if (column) {
                TColumnTitle* t = column->GetTitle();
                c->SetFont(t->GetFont());
                c->GetBrush()->SetColor(t->GetColor());
                WriteText(c, ARect, 2, 2, t->GetCaption(), t->GetAlignment());
            } else {
                c->GetBrush()->SetColor(GetFixedColor());
                c->FillRect(ARect);
            }
        } else if (!column || !dataLink_->GetActive() || dataRow >= dataLink_->GetRecordCount()) {
            c->GetBrush()->SetColor(column ? column->GetColor() : GetColor());
            c->FillRect(ARect);
        } else {
            c->SetFont(column->GetFont());
            c->GetBrush()->SetColor(column->GetColor());
            {
                // The link switches to this row only for reading the value and running the draw
                // events; the guard restores it before the focus rectangle.
                TActiveRecordGuard guard(dataLink_, dataRow);
                TField* f = column->GetField();
                std::string value = f ? f->GetDisplayText() : std::string();
                if (HighlightCell(dataCol, dataRow, value, AState)) {
                    c->GetBrush()->SetColor(clHighlight);
                    c->GetFont()->SetColor(clHighlightText);
                }
                if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
                if (GetDefaultDrawing()) WriteText(c, ARect, 2, 2, value, column->GetAlignment());
                // OnDrawDataCell fires only with default columns; OnDrawColumnCell fires for every
                // data cell.
                if (columns_->GetState() == csDefault) DrawDataCell(ARect, f, AState);
                DrawColumnCell(ARect, colIndex, column, AState);
            }
            // The focus rectangle appears only on the focused cell outside row-select, at run
            // time, with no update running and while the grid or its editor is active.
            if (GetDefaultDrawing() && AState.Contains(gdSelected) &&
                (dbOptions_.Contains(dgAlwaysShowSelection) || Focused()) && !IsDesigning() &&
                !dbOptions_.Contains(dgRowSelect) && !Updating() && IsActiveControl())
                c->DrawFocusRect(ARect);
        }
    }
    // With both line options, fixed cells get raised 3D edges over a rectangle widened by one
    // pixel to cover the grid lines. Separate copies are used because DrawEdge takes the rectangle
    // by reference.
    if (AState.Contains(gdFixed) && dbOptions_.Contains(dgRowLines) && dbOptions_.Contains(dgColLines)) {
        TRect r = Rect(ARect.Left - 1, ARect.Top - 1, ARect.Right + 1, ARect.Bottom + 1);
        TRect r2 = r;
        c->DrawEdge(r, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
        c->DrawEdge(r2, BDR_RAISEDINNER, BF_TOPLEFT);
    }
}

void TCustomDBGrid::DrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State) {
    if (OnDrawDataCell) OnDrawDataCell(this, Rect, Field, State);
}

void TCustomDBGrid::DrawColumnCell(const TRect& Rect, int DataCol, TColumn* Column,
                                   TGridDrawState State) {
    if (OnDrawColumnCell) OnDrawColumnCell(this, Rect, DataCol, Column, State);
}

void TCustomDBGrid::DefaultDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State) {
    (void)State;
    // A helper for OnDrawDataCell handlers; it draws with the field's own alignment.
    std::string value = Field ? Field->GetDisplayText() : std::string();
    TAlignment a = Field ? Field->GetAlignment() : taLeftJustify;
    WriteText(GetCanvas(), Rect, 2, 2, value, a);
}

void TCustomDBGrid::DefaultDrawColumnCell(const TRect& Rect, int DataCol, TColumn* Column,
                                          TGridDrawState State) {
    (void)DataCol;
    (void)State;
    // A helper for OnDrawColumnCell handlers; it draws with the column's alignment.
    TField* f = Column ? Column->GetField() : nullptr;
    std::string value = f ? f->GetDisplayText() : std::string();
    WriteText(GetCanvas(), Rect, 2, 2, value, Column ? Column->GetAlignment() : taLeftJustify);
}

// ---- editing ----

bool TCustomDBGrid::CanEditAcceptKey(char Key) {
    TField* f = GetSelectedField();
    // A key is accepted only with an active link and a field that accepts that character.
    return dataLink_->GetActive() && f && f->IsValidChar(Key);
}

bool TCustomDBGrid::CanEditModify() {
    // Grid, link, column, field and lookup key must all be writable. Asking has a side effect: the
    // link enters edit mode, and only if the dataset is then editing is the link marked modified,
    // so the editor's text gets written back.
    if (readOnly_ || !dataLink_->GetActive() || dataLink_->GetReadOnly()) return false;
    int i = GetSelectedIndex();
    if (i < 0) return false;
    TColumn* c = columns_->Items(i);
    TField* f = c->GetField();
    if (c->GetReadOnly() || !f || !f->GetCanModify()) return false;
    // Non-text types are editable only through an OnSetText handler.
    if (!IsTextType(f) && !f->OnSetText) return false;
    if (f->GetLookup() && !LookupKeyWritable(f)) return false;
    dataLink_->Edit();
    bool editing = dataLink_->GetEditing();
    if (editing) dataLink_->Modified();
    return editing;
}

bool TCustomDBGrid::CanEditShow() {
    // No editor during a layout lock, with the link inactive or without a data column.
    return layoutLock_ == 0 && dataLink_->GetActive() && GetSelectedIndex() >= 0 &&
           TCustomGrid::CanEditShow();
}

std::string TCustomDBGrid::GetEditText(int ACol, int ARow) {
    (void)ARow;
    std::string s;
    if (dataLink_->GetActive()) {
        int i = RawToDataColumn(ACol);
        if (i >= 0)
            if (TField* f = columns_->Items(i)->GetField()) s = f->GetText();
    }
    // editText_ becomes the baseline that RecordChanged and UpdateActive compare the field's text
    // to.
    editText_ = s;
    return s;
}

void TCustomDBGrid::SetEditText(int ACol, int ARow, const std::string& Value) {
    (void)ACol;
    (void)ARow;
    // Only stored here; it reaches the field in UpdateData.
    editText_ = Value;
}

std::string TCustomDBGrid::GetEditMask(int ACol, int ARow) {
    (void)ARow;
    int i = RawToDataColumn(ACol);
    if (i < 0 || !dataLink_->GetActive()) return {};
    TField* f = columns_->Items(i)->GetField();
    return f ? f->GetEditMask() : std::string();
}

int TCustomDBGrid::GetEditLimit() {
    TField* f = GetSelectedField();
    // A string field limits the text to its size; every other field returns 0.
    if (f && f->GetDataType() == ftString) return f->GetSize();
    return 0;
}

void TCustomDBGrid::DeleteRecord() {
    TDataSet* ds = dataLink_->GetDataSet();
    // Nothing happens without a dataset, on a read-only grid, an empty dataset or an unmodifiable
    // one. Any answer other than OK to the confirmation cancels.
    if (!ds || readOnly_ || ds->IsEmpty() || !ds->GetCanModify()) return;
    // With zero or one bookmark the current record is deleted and stale bookmarks dropped; with
    // more, every selected record is deleted.
    bool many = bookmarks_->Count() > 1;
    if (dbOptions_.Contains(dgConfirmDelete) &&
        MessageDlg(many ? kDeleteMultipleRecordsQuestion : kDeleteRecordQuestion, mtConfirmation,
                   mbOKCancel, 0) != mrOk)
        return;
    if (many) bookmarks_->Delete();
    else {
        ds->Delete();
        bookmarks_->Refresh();
    }
}

void TCustomDBGrid::ClearSelection() {
    if (dbOptions_.Contains(dgMultiSelect)) {
        bookmarks_->Clear();
        selRowAnchor_ = -1;
    }
}

// A move by the keyboard: with Shift in a multi-select grid the rows passed are selected.
void TCustomDBGrid::DoSelection(bool Select, int Direction) {
    TDataSet* ds = dataLink_->GetDataSet();
    // Without Shift, or in a single-select grid, the selection is cleared before moving. With
    // Shift the row is marked both before and after the move, so stepping row by row selects each
    // row passed.
    if (!dbOptions_.Contains(dgMultiSelect) || !Select) {
        ClearSelection();
        ds->MoveBy(Direction);
        return;
    }
    bookmarks_->SetCurrentRowSelected(true);
    ds->MoveBy(Direction);
    bookmarks_->SetCurrentRowSelected(true);
}

void TCustomDBGrid::NextRow(bool Select) {
    TDataSet* ds = dataLink_->GetDataSet();
    // Down on an untouched inserted record: at the end nothing happens, otherwise the insert is
    // cancelled. Any other move that reaches the end of an editable dataset appends a new record.
    if (ds->GetState() == dsInsert && !ds->GetModified() && !dataLink_->GetModified()) {
        if (ds->GetEOF()) return;
        ds->Cancel();
        return;
    }
    DoSelection(Select, 1);
    if (ds->GetEOF() && ds->GetCanModify() && !readOnly_ && dbOptions_.Contains(dgEditing))
        ds->Append();
}

void TCustomDBGrid::PriorRow(bool Select) {
    TDataSet* ds = dataLink_->GetDataSet();
    // Up on an untouched record appended at the end cancels it instead of moving.
    if (ds->GetState() == dsInsert && !ds->GetModified() && ds->GetEOF() && !dataLink_->GetModified())
        ds->Cancel();
    else
        DoSelection(Select, -1);
}

void TCustomDBGrid::Tab(bool GoForward) {
    // Walks columns in the chosen direction, wrapping to the next or prior row at the ends, and
    // moves to the first tab stop. The guard of twice the columns plus two ends the loop when no
    // column is a tab stop. Example: 4 raw columns, forward from 3: 4 wraps with NextRow to 1.
    int original = GetCol();
    int aCol = original;
    int guard = GetColCount() * 2 + 2;
    while (guard-- > 0) {
        aCol += GoForward ? 1 : -1;
        if (aCol >= GetColCount()) {
            NextRow(false);
            aCol = indicatorOffset_;
        } else if (aCol < indicatorOffset_) {
            PriorRow(false);
            aCol = GetColCount() - 1;
        }
        if (aCol == original) return;
        if (GetTabStops(aCol)) {
            MoveCol(aCol);
            return;
        }
    }
}

void TCustomDBGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
    // OnKeyDown first (the control's step), then the grid's keys.
    TCustomControl::KeyDown(Key, Shift);
    // Only keys left unhandled by OnKeyDown, and only with an active link, go through the grid's
    // keys.
    if (!Key || !dataLink_->GetActive()) return;
    TDataSet* ds = dataLink_->GetDataSet();
    if (Shift.Contains(ssCtrl)) {
        switch (Key) {
            // Ctrl+Up jumps to the first buffered record: with active record 5, MoveBy(-5).
            case VK_UP: case VK_PRIOR: ClearSelection(); ds->MoveBy(-dataLink_->GetActiveRecord()); break;
            case VK_DOWN: case VK_NEXT:
                ClearSelection();
                // Ctrl+Down goes to the last buffer slot: buffer 20 and active 5 give MoveBy(14).
                ds->MoveBy(dataLink_->GetBufferCount() - dataLink_->GetActiveRecord() - 1);
                break;
            case VK_LEFT: MoveCol(indicatorOffset_); break;
            case VK_RIGHT: MoveCol(GetColCount() - 1); break;
            case VK_HOME: ClearSelection(); ds->First(); break;
            case VK_END: ClearSelection(); ds->Last(); break;
            case VK_DELETE: DeleteRecord(); break;
            default: return;
        }
        Key = 0;
        return;
    }
    switch (Key) {
        case VK_UP: PriorRow(Shift.Contains(ssShift)); break;
        case VK_DOWN: NextRow(Shift.Contains(ssShift)); break;
        case VK_LEFT:
            // In row-select mode Left and Right scroll the view instead of changing the current
            // column.
            if (dbOptions_.Contains(dgRowSelect)) SetLeftCol(std::max(GetFixedCols(), GetLeftCol() - 1));
            else MoveCol(GetCol() - 1);
            break;
        case VK_RIGHT:
            if (dbOptions_.Contains(dgRowSelect)) SetLeftCol(std::min(GetColCount() - 1, GetLeftCol() + 1));
            else MoveCol(GetCol() + 1);
            break;
        case VK_HOME: MoveCol(indicatorOffset_); break;
        case VK_END: MoveCol(GetColCount() - 1); break;
        case VK_NEXT: ClearSelection(); ds->MoveBy(GetVisibleRowCount()); break;
        case VK_PRIOR: ClearSelection(); ds->MoveBy(-GetVisibleRowCount()); break;
        case VK_INSERT:
            if (ds->GetCanModify() && !readOnly_ && dbOptions_.Contains(dgEditing)) {
                ClearSelection();
                ds->Insert();
            }
            break;
        case VK_TAB:
            // Alt+Tab is left unhandled for the system.
            if (Shift.Contains(ssAlt)) return;
            Tab(!Shift.Contains(ssShift));
            break;
        case VK_ESCAPE:
            // Escape discards the editor's changes or cancels the dataset's edit.
            dataLink_->Reset();
            ClearSelection();
            if (!dbOptions_.Contains(dgAlwaysShowEditor)) HideEditor();
            else InvalidateEditor();
            break;
        case VK_F2: SetEditorMode(true); break;
        default: return;
    }
    // Every handled key is consumed here; the default cases returned earlier with the key intact.
    Key = 0;
}

void TCustomDBGrid::KeyPress(char& Key) {
    // Enter writes pending editor text. With an always-visible, open editor its current text is
    // copied, written and the key consumed so the base grid does not toggle the editor. Either
    // way, if the editor was open, a record in edit or insert is then posted.
    bool enter = Key == 13;
    bool wasEditing = GetEditorMode();
    if (enter && !dbOptions_.Contains(dgAlwaysShowEditor)) dataLink_->UpdateData();
    if (enter && dbOptions_.Contains(dgAlwaysShowEditor) && wasEditing) {
        // The editor stays; Enter writes its text and posts.
        if (GetInplaceEditor()) SetEditText(GetCol(), GetRow(), GetInplaceEditor()->GetText());
        dataLink_->UpdateData();
        Key = 0;
    } else {
        TCustomGrid::KeyPress(Key);
    }
    // Enter ends the edit of the record: what the editor held is posted.
    if (enter && wasEditing && dataLink_->GetActive()) {
        TDataSet* ds = dataLink_->GetDataSet();
        if (ds->GetState() == dsEdit || ds->GetState() == dsInsert) ds->Post();
    }
}

// ---- mouse ----

void TCustomDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Without focus nothing happens, and a left double-click only becomes DblClick.
    if (!AcquireFocus()) return;
    if (Shift.Contains(ssDouble) && Button == mbLeft) {
        DblClick();
        return;
    }
    TGridState state = gsNormal;
    int index = 0, pos = 0, ofs = 0;
    TGridDrawInfo info;
    CalcDrawInfo(info);
    CalcSizingState(X, Y, state, index, pos, ofs, info);
    // Sizing areas, and the title row when resizing or designing, go to the base grid after
    // pending text is written.
    if (state != gsNormal) {
        dataLink_->UpdateData();
        TCustomGrid::MouseDown(Button, Shift, X, Y);
        return;
    }
    TGridCoord cell = MouseCoord(X, Y);
    if (cell.X < 0 && cell.Y < 0) {
        TCustomGrid::MouseDown(Button, Shift, X, Y);
        return;
    }
    if ((IsDesigning() || dbOptions_.Contains(dgColumnResize)) && cell.Y < titleOffset_) {
        dataLink_->UpdateData();
        TCustomGrid::MouseDown(Button, Shift, X, Y);
        return;
    }
    // With an inactive link only the control's own mouse step runs.
    if (!dataLink_->GetActive()) {
        TCustomControl::MouseDown(Button, Shift, X, Y);
        return;
    }
    BeginUpdate();
    try {
        HideEditor();
        int oldCol = GetCol(), oldRow = GetRow();
        // The link moves by the row difference: current row 3 and a click on row 6 give MoveBy(3).
        if (cell.Y >= titleOffset_ && cell.Y != GetRow()) dataLink_->MoveBy(cell.Y - GetRow());
        if (cell.X >= indicatorOffset_) MoveCol(cell.X);
        if (dbOptions_.Contains(dgMultiSelect)) {
            // Ctrl toggles the clicked row; a plain click replaces the selection with it.
            if (Shift.Contains(ssCtrl)) bookmarks_->SetCurrentRowSelected(!bookmarks_->GetCurrentRowSelected());
            else {
                bookmarks_->Clear();
                bookmarks_->SetCurrentRowSelected(true);
            }
        }
        // The editor opens on a second click on the current cell, or always with
        // always-show-editor.
        if (Button == mbLeft &&
            ((cell.X == oldCol && cell.Y == oldRow) || dbOptions_.Contains(dgAlwaysShowEditor)))
            ShowEditor();
        else
            InvalidateEditor();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomDBGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Saved because the base call ends the sizing state. columnMovedByMouse_ is cleared first and
    // set by ColumnMoved during that call.
    TGridState saved = gridState_;
    columnMovedByMouse_ = false;
    TCustomGrid::MouseUp(Button, Shift, X, Y);
    // Sizing or moving a column is no click; neither is a release over the editor.
    if (saved == gsColSizing || saved == gsRowSizing || columnMovedByMouse_) return;
    if (TInplaceEdit* e = GetInplaceEditor(); e && e->Visible() && X >= e->GetLeft() &&
                                               X < e->GetLeft() + e->GetWidth() && Y >= e->GetTop() &&
                                               Y < e->GetTop() + e->GetHeight())
        return;
    TGridCoord cell = MouseCoord(X, Y);
    // Only left releases over data columns count; title cells fire TitleClick.
    if (Button != mbLeft || cell.X < indicatorOffset_ || cell.Y < 0) return;
    int i = RawToDataColumn(cell.X);
    if (cell.Y < titleOffset_) {
        if (i >= 0) TitleClick(columns_->Items(i));
    } else if (GetSelectedIndex() >= 0) {
        // Reports the column that MouseDown made current.
        CellClick(columns_->Items(GetSelectedIndex()));
    }
}

// Each notch of the wheel moves the dataset by one record (partial deltas add up).
bool TCustomDBGrid::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
    bool handled = false;
    // An OnMouseWheel handler can take the whole event.
    if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
    if (handled) return true;
    wheelDelta_ += WheelDelta;
    bool any = false;
    // Example: two deltas of 60 add to 120 (one WHEEL_DELTA), giving a single step up.
    while (wheelDelta_ <= -WHEEL_DELTA) {
        wheelDelta_ += WHEEL_DELTA;
        any = DoMouseWheelDown(Shift, MousePos) || any;
    }
    while (wheelDelta_ >= WHEEL_DELTA) {
        wheelDelta_ -= WHEEL_DELTA;
        any = DoMouseWheelUp(Shift, MousePos) || any;
    }
    // Reports handled whenever the link is active, even without a full notch, so the wheel is not
    // passed on.
    return any || dataLink_->GetActive();
}

bool TCustomDBGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
    // The base wheel handler runs first and can take the notch.
    if (TCustomControl::DoMouseWheelDown(Shift, MousePos)) return true;
    if (!dataLink_->GetActive()) return false;
    dataLink_->MoveBy(1);
    return true;
}

bool TCustomDBGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
    if (TCustomControl::DoMouseWheelUp(Shift, MousePos)) return true;
    if (!dataLink_->GetActive()) return false;
    dataLink_->MoveBy(-1);
    return true;
}

void TCustomDBGrid::WMVScroll(TMessage& M) {
    // Line up goes one record before the buffer and line down one past it: active 5 in 20 records
    // gives MoveBy(-6) and MoveBy(15). Pages move by the visible rows. Thumb position 0 is first,
    // 1 and 3 page, 4 last, 2 nothing. The bar then returns to its three positions.
    if (!AcquireFocus() || !dataLink_->GetActive()) return;
    TWMScroll s(M);
    TDataSet* ds = dataLink_->GetDataSet();
    switch (s.ScrollCode()) {
        case SB_LINEUP: dataLink_->MoveBy(-dataLink_->GetActiveRecord() - 1); break;
        case SB_LINEDOWN: dataLink_->MoveBy(dataLink_->GetRecordCount() - dataLink_->GetActiveRecord()); break;
        case SB_PAGEUP: dataLink_->MoveBy(-GetVisibleRowCount()); break;
        case SB_PAGEDOWN: dataLink_->MoveBy(GetVisibleRowCount()); break;
        case SB_THUMBPOSITION:
            switch (s.Pos()) {
                case 0: ds->First(); break;
                case 1: dataLink_->MoveBy(-GetVisibleRowCount()); break;
                case 3: dataLink_->MoveBy(GetVisibleRowCount()); break;
                case 4: ds->Last(); break;
                default: break;
            }
            break;
        case SB_BOTTOM: ds->Last(); break;
        case SB_TOP: ds->First(); break;
        default: break;
    }
    UpdateScrollBar();
}

void TCustomDBGrid::DoExit() {
    if (dataLink_->GetActive()) {
        TDataSet* ds = dataLink_->GetDataSet();
        try {
            // With cancel-on-exit an untouched insert is cancelled; otherwise pending text is
            // written.
            if (dbOptions_.Contains(dgCancelOnExit) && ds->GetState() == dsInsert && !ds->GetModified() &&
                !dataLink_->GetModified())
                ds->Cancel();
            else
                dataLink_->UpdateData();
        } catch (...) {
            // If that fails, focus returns to the grid and the error propagates before the base
            // exit runs.
            SetFocus();
            throw;
        }
    }
    TCustomGrid::DoExit();
}

// ---- the base grid's steps ----

void TCustomDBGrid::ColumnMoved(int FromIndex, int ToIndex) {
    // Called once the base grid has moved its cells. The collection is reordered to match with
    // buildingDefaults_ raised so no layout runs, and the visible map is rebuilt. OnColumnMoved
    // gets data indices, -1 for positions outside the data columns.
    int from = RawToDataColumn(FromIndex), to = RawToDataColumn(ToIndex);
    if (from >= 0 && to >= 0 && from != to) {
        ++buildingDefaults_;  // the grid has already moved its cells: no new layout
        try {
            columns_->Items(from)->SetIndex(to);
        } catch (...) {
            --buildingDefaults_;
            throw;
        }
        --buildingDefaults_;
        visibleCols_.clear();
        for (int i = 0; i < columns_->GetCount(); ++i)
            if (columns_->Items(i)->GetVisible()) visibleCols_.push_back(i);
    }
    // Tells MouseUp that this release ended a column move, not a click.
    columnMovedByMouse_ = true;
    TCustomGrid::ColumnMoved(FromIndex, ToIndex);
    if (OnColumnMoved) OnColumnMoved(this, from, to);
}

void TCustomDBGrid::ColWidthsChanged() {
    TCustomGrid::ColWidthsChanged();
    // User-set widths are copied into the columns; during layout widths flow the other way, so
    // copying is skipped.
    if (inLayout_ || !columns_) return;
    // A column sized by the user keeps its width.
    ++buildingDefaults_;
    try {
        for (size_t i = 0; i < visibleCols_.size(); ++i) {
            TColumn* c = columns_->Items(visibleCols_[i]);
            int w = GetColWidths(int(i) + indicatorOffset_);
            if (c->GetWidth() != w) c->SetWidth(w);
        }
    } catch (...) {
        --buildingDefaults_;
        throw;
    }
    --buildingDefaults_;
}

void TCustomDBGrid::RowHeightsChanged() {
    TCustomGrid::RowHeightsChanged();
    // A row height change from outside layout alters how many rows fit, so rows are recounted.
    if (!inLayout_ && !updatingRowHeights_) UpdateRowCount();
}

void TCustomDBGrid::TopLeftChanged() {
    TCustomGrid::TopLeftChanged();
    // The rows always show the window from its first record.
    if (!dbOptions_.Contains(dgRowSelect) && GetTopRow() != GetFixedRows() && dataLink_->GetActive())
        SetTopRow(GetFixedRows());
}

bool TCustomDBGrid::BeginColumnDrag(int& Origin, int& Destination, TPoint MousePt) {
    // A drag can neither start on the indicator column nor drop onto it.
    return Origin >= indicatorOffset_ && TCustomGrid::BeginColumnDrag(Origin, Destination, MousePt);
}

bool TCustomDBGrid::CheckColumnDrag(int& Origin, int& Destination, TPoint MousePt) {
    return Destination >= indicatorOffset_ && TCustomGrid::CheckColumnDrag(Origin, Destination, MousePt);
}

bool TCustomDBGrid::EndColumnDrag(int& Origin, int& Destination, TPoint MousePt) {
    return Destination >= indicatorOffset_ && TCustomGrid::EndColumnDrag(Origin, Destination, MousePt);
}

void TCustomDBGrid::CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos,
                                    int& SizingOfs, TGridDrawInfo& FixedInfo) {
    TCustomGrid::CalcSizingState(X, Y, State, Index, SizingPos, SizingOfs, FixedInfo);
    // Columns size only when the option allows it, and the indicator never does; rows never.
    if (State == gsRowSizing || (State == gsColSizing &&
                                 ((!dbOptions_.Contains(dgColumnResize) && !IsDesigning()) ||
                                  Index < indicatorOffset_)))
        State = gsNormal;
}

void TCustomDBGrid::CreateWnd() {
    TCustomGrid::CreateWnd();
    // A new window can fit a different number of rows, and the scroll bar needs the handle.
    UpdateRowCount();
    UpdateActive();
    UpdateScrollBar();
}

void TCustomDBGrid::WMSize(TMessage& M) {
    TCustomGrid::WMSize(M);
    // A resize changes how many rows fit; during updates the recount waits.
    if (!Updating()) UpdateRowCount();
    InvalidateEditor();
}

void TCustomDBGrid::DefineProperties(TFiler& Filer) { TCustomGrid::DefineProperties(Filer); }

void TCustomDBGrid::Loaded() {
    TCustomGrid::Loaded();
    // Layout was skipped while loading, so it runs once now.
    LayoutChanged();
}

}  // namespace vcl
