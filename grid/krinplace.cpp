/*
 * Implements the grid's in-place editing: a pop-up pick list, a lookup pop-up filled from another
 * data source's records, an editor that picks its style per column, a memo for memo columns, and a
 * selector that sends the grid's editor calls to whichever of the edit or the memo is active.
 * UpdateContents chooses the style from the column's button style and its entry, then reports the
 * column kind through ColTypeFound; the selector's override sets memoActive_, and from then on
 * moves, focus, text and keys reach the memo. The lookup list is filled on each DropDown, and an
 * accepted CloseUp writes the chosen key text into the selected field. The memo reads its field
 * through LoadFromField and writes it only through MemoUpdate.
 */
#include "grid/krinplace.h"

#include <algorithm>

#include "controls/forms.h"
#include "controls/wininternal.h"
#include "grid/krgrid.h"
#include "rtl/sysutils.h"

using namespace vcl;
using namespace win;

namespace dbv {

DBV_IMPLEMENT_CLASS(TkrPopupListBox)
DBV_IMPLEMENT_CLASS(TkrPopupLookupListBox)
DBV_IMPLEMENT_CLASS(TkrInplaceEdit)
DBV_IMPLEMENT_CLASS(TkrGridMemo)
DBV_IMPLEMENT_CLASS(TkrEditorSelector)

namespace {

// The base editor's style that paints and routes keys like the library's style.
vcl::TEditStyle BaseStyle(TEditStyle s) {
    switch (s) {
        case esEllipsis: return vcl::esEllipsis;
        // esSimpleDataList shares the base pick-list style, so the base editor handles the
        // ctLookup list as it handles a pick list; esSimple and any other value fall to the plain
        // base style.
        case esPickList:
        case esSimpleDataList: return vcl::esPickList;
        case esDataList: return vcl::esDataList;
        default: return vcl::esSimple;
    }
}

// Only a partial inverse: base esPickList always comes back as esPickList, so
// BaseStyle(esSimpleDataList) followed by FromBaseStyle yields esPickList, not esSimpleDataList.
TEditStyle FromBaseStyle(vcl::TEditStyle s) {
    switch (s) {
        case vcl::esEllipsis: return esEllipsis;
        case vcl::esPickList: return esPickList;
        case vcl::esDataList: return esDataList;
        default: return esSimple;
    }
}

// A null field counts as no memo; only ftMemo and ftFmtMemo count, so other data types stay with
// the plain editor.
bool IsMemoField(const TField* f) { return f && (f->GetDataType() == ftMemo || f->GetDataType() == ftFmtMemo); }

}  // namespace

// ---- TkrPopupListBox ----

TkrPopupListBox::TkrPopupListBox(TComponent* AOwner) : TPopupListbox(AOwner) {
    // DropDown sizes the lookup list from this height: with 11 and 25 records it is min(25, 10) *
    // 11 + 4 = 114 pixels.
    SetItemHeight(11);
    // Hidden until DropDown shows it with SetWindowPos.
    SetVisible(false);
}

// ---- TkrPopupLookupListBox ----

TkrPopupLookupListBox::TkrPopupLookupListBox(TComponent* AOwner)
    : TkrPopupListBox(AOwner), keyLink_(Create<TFieldDataLink>()), displayLink_(Create<TFieldDataLink>()),
      keyValues_(Create<TStringList>()) {}

TkrPopupLookupListBox::~TkrPopupLookupListBox() {
    // Both links are detached from their data source before the link objects are freed.
    keyLink_->SetDataSource(nullptr);
    displayLink_->SetDataSource(nullptr);
    keyLink_->Free();
    displayLink_->Free();
    keyValues_->Free();
}

void TkrPopupLookupListBox::SetLookupSource(TDataSource* Value) {
    // Both links always share one source, so the key link's source stands for both; the old
    // source's free notification is dropped only when a different source replaces it.
    if (TDataSource* old = keyLink_->GetDataSource(); old && old != Value) old->RemoveFreeNotification(this);
    keyLink_->SetDataSource(Value);
    displayLink_->SetDataSource(Value);
    // Registering lets Notification clear the links when the source is destroyed.
    if (Value) Value->FreeNotification(this);
}

void TkrPopupLookupListBox::Notification(TComponent* AComponent, TOperation Operation) {
    TkrPopupListBox::Notification(AComponent, Operation);
    // Compared with the key link only, because both links share the source.
    if (Operation == opRemove && AComponent == keyLink_->GetDataSource()) {
        keyLink_->SetDataSource(nullptr);
        displayLink_->SetDataSource(nullptr);
    }
}

void TkrPopupLookupListBox::FillList() {
    // Cleared first, so an inactive or missing dataset leaves both lists empty rather than stale.
    GetItems()->Clear();
    keyValues_->Clear();
    TDataSet* ds = keyLink_->GetDataSet();
    if (!ds || !ds->GetActive()) return;
    // A field name the dataset does not know leaves FindField null, handled like an empty name.
    TField* key = keyLink_->GetFieldName().empty() ? nullptr : ds->FindField(keyLink_->GetFieldName());
    TField* display =
        displayLink_->GetFieldName().empty() ? nullptr : ds->FindField(displayLink_->GetFieldName());
    GetItems()->BeginUpdate();
    try {
        // Each record adds one entry to each present list, so index i in Items matches index i in
        // KeyValues when both fields exist; CloseUp relies on that pairing.
        for (ds->First(); !ds->GetEOF(); ds->Next()) {
            if (display) GetItems()->Add(display->GetDisplayText());
            if (key) keyValues_->Add(key->GetDisplayText());
        }
    } catch (...) {
        // EndUpdate also on failure keeps the item list's update count balanced before the
        // exception goes on.
        GetItems()->EndUpdate();
        throw;
    }
    GetItems()->EndUpdate();
}

// ---- TkrInplaceEdit ----

TkrInplaceEdit::TkrInplaceEdit(TComponent* AOwner) : TDBGridInplaceEdit(AOwner) {}

// Null when the editor sits in a grid of another class; callers here test for it.
TkrCustomDBGrid* TkrInplaceEdit::KrGrid() const { return dynamic_cast<TkrCustomDBGrid*>(GetGrid()); }

TColumn* TkrInplaceEdit::CurrentColumn() const {
    TkrCustomDBGrid* g = KrGrid();
    if (!g) return nullptr;
    int i = g->GetSelectedIndex();
    // The selected index is checked against the column count, so -1 or an index past the end gives
    // null.
    return i >= 0 && i < g->GetColumns()->GetCount() ? g->GetColumns()->Items(i) : nullptr;
}

// Does nothing here; TkrEditorSelector overrides it to switch between the edit and the memo.
void TkrInplaceEdit::ColTypeFound(TkrGridColType, TVantorColumn*) {}

// The style of the current cell: an ellipsis column gets its button; an automatic column
// drops down the lookup field's list, the column's pick list, or a ctLookup entry's list;
// check-box entries get a plain edit (the grid flips them by mouse and Space).
void TkrInplaceEdit::UpdateContents() {
    // Without a grid or a column these defaults stand: a plain editor of the standard kind.
    TEditStyle style = esSimple;
    TkrGridColType kind = ctStandard;
    TVantorColumn* entry = nullptr;
    TkrCustomDBGrid* g = KrGrid();
    TColumn* c = CurrentColumn();
    if (g && c) {
        TField* f = c->GetField();
        // The entry is looked up only for a column that has a field.
        entry = f ? g->EntryOf(c) : nullptr;
        // The check-box flag follows the entry whatever the button style, also for an ellipsis
        // column.
        if (entry) g->SetCheckBoxColumnActive(entry->GetColType() == ctCheckBox);
        if (c->GetButtonStyle() == cbsEllipsis) {
            style = esEllipsis;
        } else if (c->GetButtonStyle() == cbsAuto && f) {
            // All four must hold: the column and grid are not read-only, and the grid's data link
            // is active and writable.
            bool columnWritable = !c->GetReadOnly() && !g->GetReadOnly() && g->GetDataLink()->GetActive() &&
                                  !g->GetDataLink()->GetReadOnly();
            // The lookup field's list comes first: a writable lookup column that also has a pick
            // list gets esDataList; when the grid is read-only it falls through to the pick list.
            if (f->GetLookup() && columnWritable && g->LookupKeyWritable(f)) {
                style = esDataList;
            } else if (c->GetPickList()->GetCount() > 0 && !c->GetReadOnly()) {
                style = esPickList;
            } else if (entry && entry->GetColType() == ctCheckBox) {
                // A check-box column keeps the plain esSimple style.
                kind = ctCheckBox;
                SetCheckOnValue(entry->GetCheckOnValue());
                SetCheckOffValue(entry->GetCheckOffValue());
                SetCheckBoxType(entry->GetCheckBoxType());
            } else if (entry && entry->GetColType() == ctLookup) {
                // Kept so DropDown still has the lookup settings when EntryOf finds no entry
                // later.
                lookupField_ = entry->GetLookupField();
                lookupDisplay_ = entry->GetLookupDisplay();
                kind = ctLookup;
                style = esSimpleDataList;
            } else if (entry && entry->GetColType() == ctMemo && IsMemoField(f)) {
                kind = ctMemo;
            }
        }
    }
    // The kind is reported before the style is set and the text taken, so the selector can switch
    // to the memo first.
    ColTypeFound(kind, entry);
    SetEditStyle(style);
    TInplaceEdit::UpdateContents();
}

// Style calls from the base class come back here as the library's style, keeping style_,
// editStyle_ and activeList_ in step.
void TkrInplaceEdit::SetEditStyle(vcl::TEditStyle Value) { SetEditStyle(FromBaseStyle(Value)); }

void TkrInplaceEdit::SetEditStyle(TEditStyle Value) {
    // Only a real change closes the list and rebuilds; the read-only state and repaint below run
    // on every call.
    if (Value != style_) {
        // An open list closes unaccepted before activeList_ changes under it.
        if (listVisible_) CloseUp(false);
        style_ = Value;
        editStyle_ = BaseStyle(Value);
        switch (Value) {
            case esPickList:
                // Created once, owned by the editor and reused on later changes.
                if (!pickList_) {
                    pickList_ = Create<TkrPopupListBox>(this);
                    // Its close-up returns to this editor's CloseUp.
                    pickList_->OnCloseUp = [this](bool accept) { CloseUp(accept); };
                }
                activeList_ = pickList_;
                break;
            case esDataList: activeList_ = DataListControl(); break;
            case esSimpleDataList:
                if (!lookupList_) {
                    lookupList_ = Create<TkrPopupLookupListBox>(this);
                    lookupList_->OnCloseUp = [this](bool accept) { CloseUp(accept); };
                }
                activeList_ = lookupList_;
                break;
            default: activeList_ = nullptr; break;
        }
        BoundsChanged();
    }
    // Without a current column the editor is writable.
    TColumn* c = CurrentColumn();
    SetReadOnly(c && c->GetReadOnly());
    Invalidate();
}

void TkrInplaceEdit::DropDown() {
    // An open list or a style without a list does nothing.
    if (listVisible_ || !activeList_) return;
    if (style_ != esSimpleDataList) {
        TDBGridInplaceEdit::DropDown();
        return;
    }
    TkrCustomDBGrid* g = KrGrid();
    TColumn* c = CurrentColumn();
    if (!g || !c) return;
    // The entry is fetched afresh; without one the settings remembered by UpdateContents are used
    // and the source is null.
    TVantorColumn* entry = g->EntryOf(c);
    TkrPopupLookupListBox* list = lookupList_;
    list->SetColor(GetColor());
    list->GetFont()->Assign(GetFont());
    // The source is found by name among the owners' components on every drop-down.
    list->SetLookupSource(entry ? FormDataSource(entry->GetLookupSource()) : nullptr);
    list->SetLookupField(entry ? entry->GetLookupField() : lookupField_);
    list->SetLookupDisplay(entry ? entry->GetLookupDisplay() : lookupDisplay_);
    list->FillList();
    int n = list->GetItems()->GetCount();
    // 3 records with an item height of 11 give 37 pixels; 0 records give 4.
    int height = std::min(n, 10) * list->GetItemHeight() + 4;
    // Selects the row whose key text equals the cell's text; IndexOf gives -1 when none does, and
    // no row is selected.
    list->SetItemIndex(list->GetKeyValues()->IndexOf(GetText()));
    TPoint p = ClientToScreen({0, 0});
    int top = p.Y + GetHeight();
    // Below the editor unless that runs past the screen's bottom: editor at 700, height 20, list
    // 114, screen 768 gives 834 > 768, so top = 700 - 114 = 586.
    if (top + height > Screen->GetHeight()) top = p.Y - height;
    list->SetBounds(p.X, top, GetWidth(), height);
    list->HandleNeeded();
    // Shown on top without activation, so the editor keeps the focus.
    SetWindowPos(list->GetHandle(), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    listVisible_ = true;
    Invalidate();
}

void TkrInplaceEdit::CloseUp(bool Accept) {
    if (!listVisible_) return;
    // Lists of other styles close through the base editor.
    if (style_ != esSimpleDataList || activeList_ != lookupList_) {
        TDBGridInplaceEdit::CloseUp(Accept);
        return;
    }
    // Mouse capture is released before the list goes away.
    if (GetCaptureControl()) SetCaptureControl(nullptr);
    TkrPopupLookupListBox* list = lookupList_;
    int i = list->GetItemIndex();
    // The key of the chosen row; a row past the key texts (no key field) chooses nothing.
    bool chosen = i >= 0 && i < list->GetKeyValues()->GetCount();
    std::string value = chosen ? list->GetKeyValues()->Get(i) : std::string();
    // Hidden before the field is written, so a failing SetText still leaves the list closed.
    SetWindowPos(list->GetHandle(), 0, 0, 0, 0, 0,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    listVisible_ = false;
    Invalidate();
    // Cancelled, nothing chosen, or an editor that may not modify: the list closes and the field
    // stays as it was.
    if (!Accept || !chosen || !EditCanModify()) return;
    TkrCustomDBGrid* g = KrGrid();
    if (TField* f = g ? g->GetSelectedField() : nullptr) {
        f->SetText(value);
        // The text is read back from the field, so the editor shows the field's own form of the
        // value.
        SetText(f->GetText());
        SelectAll();
    }
}

TDataSource* TkrInplaceEdit::FormDataSource(const std::string& Name) const {
    TkrCustomDBGrid* g = KrGrid();
    // No grid or an empty name gives null at once.
    if (!g || Name.empty()) return nullptr;
    // The grid's owner is the form, or a component on it (a meta grid owns its grid): the
    // owners are searched outwards, the nearest first.
    for (TComponent* owner = g->Owner(); owner; owner = owner->Owner())
        for (TComponent* c : owner->ComponentList())
            if (auto* ds = dynamic_cast<TDataSource*>(c); ds && SameText(ds->GetName(), Name)) return ds;
    return nullptr;
}

int TkrInplaceEdit::EditorHeight(int CellHeight) const {
    TkrCustomDBGrid* g = KrGrid();
    if (!g) return CellHeight;
    TCanvas& c = g->MeasureCanvas();
    c.SetFont(GetFont());
    // The text height of "X" in the editor's font plus 4, capped by the cell: text 13 in a
    // 20-pixel cell gives 17, in a 15-pixel cell 15.
    return std::min(c.TextHeight("X") + 4, CellHeight);
}

void TkrInplaceEdit::InternalMove(const TRect& Loc, bool Redraw) {
    // A zero or negative width or height hides the editor instead of placing it.
    if (Loc.Width() <= 0 || Loc.Height() <= 0) {
        Hide();
        return;
    }
    // The part of the cell under a shorter editor keeps the grid's look.
    if (GetGrid()) GetGrid()->InvalidateClientRect(Loc);
    TRect r = Loc;
    // Only the bottom is trimmed; top, left and right stay as given.
    r.Bottom = r.Top + EditorHeight(Loc.Height());
    TDBGridInplaceEdit::InternalMove(r, Redraw);
}

bool TkrInplaceEdit::PosEqual(const TRect& Loc) const {
    TRect r = Loc;
    // Trimmed as InternalMove trims, so a placed editor compares equal to its own cell and is not
    // moved again.
    r.Bottom = r.Top + EditorHeight(Loc.Height());
    return GetBoundsRect() == r;
}

// The arrow over the button strip, the text cursor elsewhere.
void TkrInplaceEdit::WMSetCursor(TMessage& M) {
    // A plain editor has no button strip, so the base decides.
    if (style_ != esSimple) {
        TPoint p = ScreenToClient(GetCursorPos());
        if (OverButton(p.X, p.Y)) {
            ws::ApplyCursor(crArrow);
            // A result of 1 tells Windows the cursor is set.
            M.Result = 1;
            return;
        }
    }
    TDBGridInplaceEdit::WMSetCursor(M);
}

// ---- TkrGridMemo ----

TkrGridMemo::TkrGridMemo(TComponent* AOwner, TkrCustomDBGrid* AGrid) : TMemo(AOwner), grid_(AGrid) {
    // Flat, borderless, hidden and out of the tab order, so it blends into the cell and tabbing
    // never lands on it.
    SetParentCtl3D(false);
    SetCtl3D(false);
    SetTabStop(false);
    SetBorderStyle(bsNone);
    SetWantTabs(false);
    SetVisible(false);
}

TField* TkrGridMemo::MemoField() const {
    // No grid or a column index out of range gives null.
    if (!grid_ || dataCol_ < 0 || dataCol_ >= grid_->GetColumns()->GetCount()) return nullptr;
    TField* f = grid_->GetColumns()->Items(dataCol_)->GetField();
    return IsMemoField(f) ? f : nullptr;
}

// Without a grid nothing may be changed.
bool TkrGridMemo::GridCanModify() { return grid_ && grid_->CanEditModify(); }

void TkrGridMemo::LoadFromField() {
    TField* f = MemoField();
    SetText(f ? f->GetAsString() : std::string());
    // Cleared so freshly loaded text is not written back by MemoUpdate.
    SetModified(false);
}

void TkrGridMemo::MemoUpdate() {
    // Unmodified text or a grid that forbids the change writes nothing.
    if (!GetModified() || !GridCanModify()) return;
    if (TField* f = MemoField()) {
        // Cleared first: writing the field makes the grid read the editor's text again.
        SetModified(false);
        try {
            f->SetAsString(GetText());
        } catch (...) {
            // Set again on failure so a later MemoUpdate tries once more.
            SetModified(true);
            throw;
        }
    }
}

void TkrGridMemo::Hide() {
    if (!GetVisible()) return;
    // Focus goes to the grid before the memo hides, so it does not drop to no control.
    if (TWinControl::Focused() && grid_ && grid_->CanFocus()) grid_->SetFocus();
    // Repainted while still visible, so the parent redraws the area the memo covered.
    Invalidate();
    SetVisible(false);
}

void TkrGridMemo::Invalidate() {
    TMemo::Invalidate();
    // The parent also repaints the client area under the memo's bounds.
    if (GetParent()) GetParent()->InvalidateClientRect(GetBoundsRect());
}

// Needs a handle and an actually showing control, not only the Visible flag.
bool TkrGridMemo::Visible() const { return GetVisible() && HandleAllocated() && IsShowing(); }

void TkrGridMemo::SetFocus() {
    // A hidden or unfocusable memo ignores the call instead of being focused.
    if (Visible() && CanFocus()) TMemo::SetFocus();
}

// Caret at the end with nothing selected: text "abc" gives selection 3 to 3.
void TkrGridMemo::Deselect() {
    int n = int(GetText().size());
    SetSelection(n, n);
}

void TkrGridMemo::InternalMove(const TRect& Loc, bool Redraw) {
    if (Loc.Width() <= 0 || Loc.Height() <= 0) {
        Hide();
        return;
    }
    // The handle exists before bounds and edit rectangle are set.
    HandleNeeded();
    // A memo that was hidden is always repainted after the move.
    Redraw = Redraw || !GetVisible();
    // The old area is repainted before the memo moves away from it.
    Invalidate();
    SetBoundsRect(Loc);
    BringToFront();
    SetVisible(true);
    // Text is inset 2 pixels left, top and right; max keeps the right edge at 2 or more for a memo
    // narrower than 4 pixels.
    SetEditRect(Rect(2, 2, std::max(2, GetWidth() - 2), GetHeight()), false);
    if (Redraw) Invalidate();
    // Focus follows the grid: a focused grid puts the focus into the memo.
    if (grid_ && grid_->Focused() && CanFocus()) TWinControl::SetFocus();
}

void TkrGridMemo::KeyDown(uint16_t& Key, TShiftState Shift) {
    if (!grid_) {
        TMemo::KeyDown(Key, Shift);
        return;
    }
    // The grid handles the key and zeroing it keeps the memo from acting on it too.
    auto toGrid = [&] {
        grid_->KeyDown(Key, Shift);
        Key = 0;
    };
    bool ctrl = Shift.Contains(ssCtrl);
    bool always = grid_->GetOptions().Contains(dgAlwaysShowEditor);
    int len = int(GetText().size());
    int ss = GetSelStart(), se = ss + GetSelLength();
    switch (Key) {
        case VK_ESCAPE: toGrid(); break;
        case VK_UP:
        case VK_DOWN:
            // Plain Up and Down move inside the text; with Ctrl they go to the grid.
            if (ctrl) toGrid();
            break;
        case VK_INSERT:
            // Plain Insert goes to the grid; Shift+Insert is dropped when the grid forbids
            // changes.
            if (Shift.Empty()) toGrid();
            else if (Shift == TShiftState{ssShift} && !GridCanModify()) Key = 0;
            break;
        case VK_LEFT:
            // Left leaves the cell only with dgAlwaysShowEditor, and then with Ctrl or with the
            // caret at the start and nothing selected (ss = se = 0).
            if (always && (ctrl || (ss == 0 && se == 0))) toGrid();
            break;
        case VK_RIGHT:
            // Likewise Right at the end: text of 5 characters needs ss = se = 5.
            if (always && (ctrl || (ss == len && se == len))) toGrid();
            break;
        case VK_TAB:
            // Alt+Tab is left alone, and a memo that wants tabs keeps Tab.
            if (!Shift.Contains(ssAlt) && !GetWantTabs()) toGrid();
            break;
        case VK_DELETE:
            if (!GridCanModify()) Key = 0;
            break;
        case VK_F2:
            // F2 goes to the grid's OnKeyDown first; if the handler leaves it F2, the memo only
            // deselects and the key ends here.
            if (grid_->OnKeyDown) grid_->OnKeyDown(grid_, Key, Shift);
            if (Key == VK_F2) {
                Deselect();
                return;
            }
            break;
        default: break;
    }
    if (Key == 0) return;
    // Every other key still reaches the grid's OnKeyDown, whose handler may zero it before the
    // memo sees it.
    if (grid_->OnKeyDown) grid_->OnKeyDown(grid_, Key, Shift);
    if (Key != 0) TMemo::KeyDown(Key, Shift);
}

void TkrGridMemo::KeyPress(char& Key) {
    if (!grid_) {
        TMemo::KeyPress(Key);
        return;
    }
    // Taken as unsigned, so characters above 127 are not negative and count as printable.
    unsigned char k = static_cast<unsigned char>(Key);
    // A printable character the grid refuses beeps and is dropped.
    if (k >= 32 && !grid_->CanEditAcceptKey(Key)) {
        MessageBeep(0);
        Key = 0;
        return;
    }
    switch (k) {
        case 9:
            if (!GetWantTabs()) {
                grid_->KeyPress(Key);
                Key = 0;
            }
            break;
        // Escape is dropped here; KeyDown already sent it to the grid.
        case 27: Key = 0; break;
        // A line break is a change of the text like any other.
        case 13:
        // These control characters change the text, so they are dropped when the grid forbids
        // changes.
        case 8:
        case 22:
        case 24:
            if (!GridCanModify()) Key = 0;
            break;
        default:
            if (k >= 32 && !GridCanModify()) Key = 0;
            break;
    }
    if (Key != 0) TMemo::KeyPress(Key);
}

void TkrGridMemo::KeyUp(uint16_t& Key, TShiftState Shift) {
    // Key releases go to the grid instead of the memo when there is one.
    if (grid_) grid_->KeyUp(Key, Shift);
    else TMemo::KeyUp(Key, Shift);
}

void TkrGridMemo::DblClick() {
    // A double click acts on the grid, not on the memo's text.
    if (grid_) grid_->DblClick();
    else TMemo::DblClick();
}

// The grid stays the form's focused control while the memo types; no focus when the form
// refuses the grid.
void TkrGridMemo::WMSetFocus(TMessage& M) {
    TCustomForm* f = GetParentForm(this);
    // The grid becomes the form's focused control first; a refusal leaves the memo unfocused.
    if (f && grid_ && !f->SetFocusedControl(grid_)) return;
    if (!f || !grid_) {
        TMemo::WMSetFocus(M);
        return;
    }
    // The screen's active control is the grid while the memo holds the window focus.
    Screen->SetActiveControl(grid_);
    // The message goes on without TMemo's own focus handler, so the memo does not replace the grid
    // as active control.
    TWinControl::DefaultHandler(M);
}

void TkrGridMemo::WMLButtonDown(TMessage& M) {
    uint32_t now = GetMessageTime();
    // A second press within the system's double-click time is a double click; clickTime_ of 0
    // means no press waits, and the unsigned difference stays right when the message time wraps.
    bool dbl = clickTime_ != 0 && now - clickTime_ < GetDoubleClickTime();
    // A press at time 0 is stored as 1 so it still counts as a first click.
    clickTime_ = now == 0 ? 1 : now;
    if (dbl) {
        // Reset so a third press starts a new pair.
        clickTime_ = 0;
        M.Msg = WM_LBUTTONDBLCLK;
        WMLButtonDblClk(M);
        return;
    }
    TMemo::WMLButtonDown(M);
}

void TkrGridMemo::WMGetDlgCode(TMessage& M) {
    TMemo::WMGetDlgCode(M);
    // With dgTabs the memo asks for Tab keys, so KeyDown receives them and can hand them to the
    // grid.
    if (grid_ && grid_->GetOptions().Contains(dgTabs)) M.Result |= DLGC_WANTTAB;
}

// ---- TkrEditorSelector ----

TkrEditorSelector::TkrEditorSelector(TComponent* AOwner, TInplaceEdit* BaseEditor)
    : TkrInplaceEdit(AOwner), baseEditor_(BaseEditor) {
    // The memo belongs to the selector; an owner that is no TkrCustomDBGrid gives it a null grid,
    // and it then handles keys itself.
    memo_ = Create<TkrGridMemo>(this, dynamic_cast<TkrCustomDBGrid*>(AOwner));
    // The parent may still be missing here; SetParent keeps both editors on the same parent later.
    if (GetParent()) memo_->SetParent(GetParent());
}

void TkrEditorSelector::SetColType(TkrGridColType Kind) {
    colType_ = Kind;
    if (TkrCustomDBGrid* g = KrGrid()) g->SetCheckBoxColumnActive(Kind == ctCheckBox);
    memoActive_ = Kind == ctMemo;
    switch (Kind) {
        case ctCheckBox: SetEditStyle(esSimple); break;
        case ctPickList: SetEditStyle(esPickList); break;
        case ctLookup: SetEditStyle(esSimpleDataList); break;
        // A memo column leaves the edit's style alone; the edit is hidden.
        case ctMemo: break;
        default: SetEditStyle(esSimple); break;
    }
    // Only the editor of the new kind stays visible.
    HideAllBut();
}

void TkrEditorSelector::ColTypeFound(TkrGridColType Kind, TVantorColumn* Entry) {
    if (Kind != ctStandard) {
        SetColType(Kind);
        if (Kind == ctMemo) {
            TkrCustomDBGrid* g = KrGrid();
            // The memo edits the selected column; without a grid -1 makes MemoField null.
            SetDataCol(g ? g->GetSelectedIndex() : -1);
            TColumn* c = CurrentColumn();
            SetDataField(c ? c->GetFieldName() : std::string());
            SetMemoWantTabs(Entry && Entry->GetWantTabs());
        }
    } else if (colType_ != ctStandard) {
        // Back to the plain editor; the check-box flag keeps what the entry said.
        colType_ = ctStandard;
        memoActive_ = false;
        HideAllBut();
    }
}

void TkrEditorSelector::HideAllBut() {
    // With the memo active the edit hides, otherwise the memo.
    if (memoActive_) {
        if (TkrInplaceEdit::Visible()) TkrInplaceEdit::Hide();
    } else if (memo_->Visible()) {
        memo_->Hide();
    }
}

HWND TkrEditorSelector::GetActiveHandle() { return memoActive_ ? memo_->GetHandle() : GetHandle(); }

LRESULT TkrEditorSelector::SendMessage(UINT Msg, WPARAM W, LPARAM L) {
    // Perform delivers the message straight to the active control's window procedure.
    return memoActive_ ? memo_->Perform(Msg, W, L) : Perform(Msg, W, L);
}

void TkrEditorSelector::SetParent(TWinControl* AParent) {
    TkrInplaceEdit::SetParent(AParent);
    // memo_ may still be null while the selector is being built.
    if (memo_) memo_->SetParent(AParent);
}

void TkrEditorSelector::SetGrid(TCustomGrid* AGrid) {
    TkrInplaceEdit::SetGrid(AGrid);
    if (memo_) memo_->SetGrid(dynamic_cast<TkrCustomDBGrid*>(AGrid));
}

void TkrEditorSelector::Deselect() {
    if (memoActive_) memo_->Deselect();
    else TkrInplaceEdit::Deselect();
}

void TkrEditorSelector::Hide() {
    if (memoActive_) memo_->Hide();
    else TkrInplaceEdit::Hide();
}

void TkrEditorSelector::Invalidate() {
    if (memoActive_) memo_->Invalidate();
    else TkrInplaceEdit::Invalidate();
}

void TkrEditorSelector::Move(const TRect& Loc) {
    // This and the calls below forward to the memo while it is active, so the grid need not know
    // which editor it drives.
    if (memoActive_) memo_->Move(Loc);
    else TkrInplaceEdit::Move(Loc);
}

void TkrEditorSelector::IMove(const TRect& Loc, bool Redraw) {
    if (memoActive_) memo_->InternalMove(Loc, Redraw);
    else TkrInplaceEdit::IMove(Loc, Redraw);
}

void TkrEditorSelector::UpdateLoc(const TRect& Loc) {
    if (memoActive_) memo_->UpdateLoc(Loc);
    else TkrInplaceEdit::UpdateLoc(Loc);
}

bool TkrEditorSelector::PosEqual(const TRect& Loc) const {
    // The memo compares the whole cell; the edit compares its trimmed rectangle.
    return memoActive_ ? memo_->PosEqual(Loc) : TkrInplaceEdit::PosEqual(Loc);
}

void TkrEditorSelector::SetFocus() {
    if (memoActive_) memo_->SetFocus();
    else TkrInplaceEdit::SetFocus();
}

bool TkrEditorSelector::Focused() const {
    return memoActive_ ? memo_->Focused() : TkrInplaceEdit::Focused();
}

bool TkrEditorSelector::Visible() const {
    return memoActive_ ? memo_->Visible() : TkrInplaceEdit::Visible();
}

void TkrEditorSelector::SelectAll() {
    if (memoActive_) memo_->SelectAll();
    else TkrInplaceEdit::SelectAll();
}

// With the memo active the text is the memo's, loaded from the memo field. It is written
// when the grid writes its cell (the grid's UpdateData), not when the text is read: the grid
// reads the editor on every record change, and Escape must still find the field unchanged.
std::string TkrEditorSelector::GetText() const {
    return memoActive_ ? memo_->GetText() : TkrInplaceEdit::GetText();
}

void TkrEditorSelector::SetText(const std::string& Value) {
    if (!memoActive_) {
        TkrInplaceEdit::SetText(Value);
        return;
    }
    // The grid's text is ignored: the memo reloads its field and clears its modified flag,
    // dropping unsaved typing.
    memo_->LoadFromField();
}

void TkrEditorSelector::SetEditMask(const std::string& Value) {
    if (memoActive_) return;  // a memo takes no mask
    TkrInplaceEdit::SetEditMask(Value);
}

void TkrEditorSelector::SetMaxLength(int Value) {
    if (memoActive_) memo_->SetMaxLength(Value);
    else TkrInplaceEdit::SetMaxLength(Value);
}

void TkrEditorSelector::SetFont(TFont* Value) {
    TkrInplaceEdit::SetFont(Value);
    // Both get the font, so switching editors keeps the look.
    memo_->SetFont(Value);
}

void TkrEditorSelector::SetDataField(const std::string& Value) {
    TkrInplaceEdit::SetDataField(Value);
    // The memo takes the field name only in memo mode; the data column goes to both every time.
    if (colType_ == ctMemo) memo_->SetDataField(Value);
}

void TkrEditorSelector::SetDataCol(int Value) {
    TkrInplaceEdit::SetDataCol(Value);
    memo_->SetDataCol(Value);
}

void TkrEditorSelector::SetMemoWantTabs(bool Value) {
    TkrInplaceEdit::SetMemoWantTabs(Value);
    // The memo's WantTabs follows the entry, deciding whether Tab types or leaves the cell.
    memo_->SetWantTabs(Value);
}

}  // namespace dbv
