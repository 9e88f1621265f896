/*
 * Implements the list box, the combo box and the item list they share. TControlItems holds entries
 * (text, object, selected flag and a cached row height) and reports each insertion, deletion or
 * wholesale change to a listener. While an update is in progress it defers those reports into one
 * reset. TCustomListBox paints and scrolls the entries itself and keeps topIndex_, itemIndex_ and
 * anchor_ consistent as items move. TCustomComboBox keeps its own items and text and builds the
 * parts its style needs: an embedded edit, a permanent list for csSimple, or a pop-up
 * TComboDropList that DropDown creates and CloseDrop frees.
 */
#include "stdctrls/lists.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "controls/edit.h"
#include "controls/forms.h"
#include "controls/testing.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
// The height of a line of text in a font, measured apart from any control's canvas (a canvas
// may be in the middle of an owner-drawn paint).
int FontLineHeight(TFont* font) {
    // A fresh bitmap is created and freed on each call. Callers cache the result in fontHeight_
    // and reset it to -1 when the font changes.
    TBitmap* b = Create<TBitmap>();
    b->GetCanvas()->GetFont()->Assign(font);
    int h = b->GetCanvas()->TextHeight("Wg");
    b->Free();
    return h;
}
}  // namespace

// ---- TControlItems ----
DBV_IMPLEMENT_CLASS(TControlItems)

void TControlItems::CheckIndex(int Index) const {
    // Every reader and writer below uses this check. InsertObject checks its own range instead,
    // because the count itself is a valid position for an insert.
    if (Index < 0 || Index >= int(entries_.size())) Error("List index out of bounds (%d)", Index);
}

std::string TControlItems::Get(int Index) const {
    CheckIndex(Index);
    return entries_[size_t(Index)].Text;
}

void TControlItems::Put(int Index, const std::string& S) {
    CheckIndex(Index);
    if (sorted_) {
        // A sorted list stays sorted: the item moves to where its new text belongs.
        TObject* obj = entries_[size_t(Index)].Object;
        // The object is saved before Delete drops the entry, and SortedPos runs after the delete
        // so the item is placed among the remaining entries. For example, in ["a","c","e"],
        // putting "f" at 0 deletes "a" and inserts at 2, giving ["c","e","f"]. The listener hears
        // a deletion and an insertion rather than a reset.
        Delete(Index);
        InsertObject(SortedPos(S), S, obj);
        return;
    }
    // Height = -1 marks the cached row height as stale, so a variable-height list measures the row
    // again.
    entries_[size_t(Index)].Text = S;
    entries_[size_t(Index)].Height = -1;
    Reset();
}

TObject* TControlItems::GetObject(int Index) const {
    CheckIndex(Index);
    return entries_[size_t(Index)].Object;
}

void TControlItems::PutObject(int Index, TObject* AObject) {
    CheckIndex(Index);
    // Only the object changes here; the listener is not told.
    entries_[size_t(Index)].Object = AObject;
}

void TControlItems::Insert(int Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TControlItems::InsertObject(int Index, const std::string& S, TObject* AObject) {
    // Index may equal the count, which appends.
    if (Index < 0 || Index > int(entries_.size())) Error("List index out of bounds (%d)", Index);
    // A sorted list stays sorted whatever place is asked for.
    if (sorted_) Index = SortedPos(S);
    TEntry e;
    e.Text = S;
    e.Object = AObject;
    entries_.insert(entries_.begin() + Index, e);
    // During an update the listener hears nothing now; SetUpdateState sends one ItemsReset when
    // the update ends.
    if (UpdateCount() > 0) pendingReset_ = true;
    else if (listener_) listener_->ItemInserted(Index);
}

int TControlItems::SortedPos(const std::string& S) const {
    // After equal items, so items added in order keep it.
    int lo = 0, hi = int(entries_.size());
    // For example, for ["a","b","b","c"] and "b": lo=0, hi=4, mid 2 ("b" <= "b") gives lo=3; mid 3
    // ("c" > "b") gives hi=3. It returns 3, after both "b" entries.
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (CompareStrings(entries_[size_t(mid)].Text, S) <= 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

int TControlItems::Add(const std::string& S) { return AddObject(S, nullptr); }

int TControlItems::AddObject(const std::string& S, TObject* AObject) {
    // In a sorted list the returned index is where the item actually landed, which need not be the
    // end.
    int at = sorted_ ? SortedPos(S) : int(entries_.size());
    InsertObject(at, S, AObject);
    return at;
}

void TControlItems::Delete(int Index) {
    CheckIndex(Index);
    entries_.erase(entries_.begin() + Index);
    if (UpdateCount() > 0) pendingReset_ = true;
    else if (listener_) listener_->ItemDeleted(Index);
}

void TControlItems::Clear() {
    // cleared_ is carried to the next ItemsReset so the listener can tell a Clear from other
    // wholesale changes. It survives a deferred reset until SetUpdateState delivers it.
    cleared_ = true;
    entries_.clear();
    Reset();
}

// Adds every line with no per-item notification and sends one Reset at the end. In a sorted list
// each line is placed by binary search as it arrives, so equal texts keep the order they have in
// Lines.
void TControlItems::AddLines(const TLines& Lines) {
    for (const auto& [s, obj] : Lines) {
        TEntry e;
        e.Text = s;
        e.Object = obj;
        if (sorted_) entries_.insert(entries_.begin() + SortedPos(s), e);
        else entries_.push_back(e);
    }
    Reset();
}

// Turning sorting off keeps the current order. Turning it on sorts positions stably, so equal
// texts keep their relative order, and maps the caller's *Index to that entry's new place. For
// example, ["c","a","b"] with *Index = 0 gives the order [1,2,0]: "c" ends at position 2, so
// *Index becomes 2. An index matching no entry becomes -1.
void TControlItems::SetSorted(bool v, int* Index) {
    if (sorted_ == v) return;
    sorted_ = v;
    // An empty list has nothing to reorder, but sorted_ stays set; no reset is sent then.
    if (!v || entries_.empty()) return;
    std::vector<size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return CompareStrings(entries_[a].Text, entries_[b].Text) < 0;
    });
    std::vector<TEntry> sorted;
    sorted.reserve(entries_.size());
    int newIndex = -1;
    for (size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(entries_[order[k]]);
        if (Index && int(order[k]) == *Index) newIndex = int(k);
    }
    entries_ = std::move(sorted);
    if (Index) *Index = newIndex;
    Reset();
}

void TControlItems::Reset() {
    if (UpdateCount() > 0) {
        pendingReset_ = true;
        return;
    }
    bool cleared = cleared_;
    cleared_ = false;
    if (listener_) listener_->ItemsReset(cleared);
}

// Acts only at the end of an update, and only if something was deferred, so an update that changed
// nothing sends no reset.
void TControlItems::SetUpdateState(bool Updating) {
    if (Updating || !pendingReset_) return;
    pendingReset_ = false;
    bool cleared = cleared_;
    cleared_ = false;
    if (listener_) listener_->ItemsReset(cleared);
}

// ---- TCustomListBox ----
DBV_PUBLISHED(TCustomListBox) {
    b.Protected();
    b.Enum("BorderStyle", &TCustomListBox::GetBorderStyle, &TCustomListBox::SetBorderStyle, bsSingle);
    b.Bool("ExtendedSelect", &TCustomListBox::GetExtendedSelect, &TCustomListBox::SetExtendedSelect,
           true);
    b.Int("ItemHeight", &TCustomListBox::GetItemHeight, &TCustomListBox::SetItemHeight, 16)
        .StoredIf(&TCustomListBox::IsItemHeightStored);
    b.Object("Items", &TCustomListBox::GetItems, &TCustomListBox::SetItems);
    b.Bool("MultiSelect", &TCustomListBox::GetMultiSelect, &TCustomListBox::SetMultiSelect, false);
    b.Bool("Sorted", &TCustomListBox::GetSorted, &TCustomListBox::SetSorted, false);
    b.Enum("Style", &TCustomListBox::GetStyle, &TCustomListBox::SetStyle, lbStandard);
    b.Event("OnDrawItem", "TDrawItemEvent", &TCustomListBox::OnDrawItem);
    b.Event("OnMeasureItem", "TMeasureItemEvent", &TCustomListBox::OnMeasureItem);
}
DBV_PUBLISHED(TListBox) {
    b.Bool("TabStop", &TListBox::GetTabStop, &TListBox::SetTabStop, true);
    b.Int("ItemIndex", &TListBox::GetItemIndex, &TListBox::SetItemIndex, -1);
    b.Publish({"Align", "Anchors", "BorderStyle", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "ExtendedSelect", "Font", "ItemHeight", "Items",
               "MultiSelect", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ShowHint", "Sorted", "Style", "TabOrder", "Visible", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnDrawItem", "OnEndDrag", "OnEnter",
               "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMeasureItem", "OnMouseDown",
               "OnMouseMove", "OnMouseUp", "OnMouseWheel", "OnStartDrag"});
}

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner) {
    // OnClick follows the user's selection, not every release of the button.
    SetControlStyle({csDoubleClicks, csCaptureMouse, csOpaque});
    UpdateBoundsRect(Rect(0, 0, 121, 97));
    SetTabStop(true);
    SetParentColor(false);
    SetColor(clWindow);
    // The items are created here and freed in the destructor.
    items_ = Create<TControlItems>(this);
}

TCustomListBox::~TCustomListBox() { items_->Free(); }

void TCustomListBox::CreateParams(TCreateParams& P) {
    TCustomControl::CreateParams(P);
    P.ClassStyle |= CS_DBLCLKS;
    // Only bsSingle gets a border: a sunken client edge with Ctl3D, otherwise a plain border.
    // Either change needs a new window, hence RecreateWnd in SetBorderStyle and CMCtl3DChanged.
    if (borderStyle_ == bsSingle) {
        if (GetCtl3D()) P.ExStyle |= WS_EX_CLIENTEDGE;
        else P.Style |= WS_BORDER;
    }
}

void TCustomListBox::CreateWindowHandle(const TCreateParams& Params) {
    TCustomControl::CreateWindowHandle(Params);
    UpdateScrollBar();
}

void TCustomListBox::CMCtl3DChanged(TMessage& M) {
    if (borderStyle_ == bsSingle) RecreateWnd();
    TCustomControl::CMCtl3DChanged(M);
}

void TCustomListBox::SetBorderStyle(TBorderStyle v) {
    // Any style other than bsSingle folds into bsNone, the only two cases CreateParams tells
    // apart.
    if (v != bsSingle) v = bsNone;
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    RecreateWnd();
}

// Standard lists ignore itemHeight_ and use the font's line height plus one, measured once and
// cached until the font changes; a 15-pixel line gives 16. Owner-drawn styles use itemHeight_.
int TCustomListBox::GetItemHeight() const {
    if (style_ != lbStandard) return itemHeight_;
    if (fontHeight_ < 0) fontHeight_ = FontLineHeight(GetFont());
    return fontHeight_ + 1;
}

void TCustomListBox::SetItemHeight(int v) {
    if (v < 1 || v == itemHeight_) return;
    itemHeight_ = v;
    UpdateScrollBar();
    Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle v) {
    if (style_ == v) return;
    style_ = v;
    // Cached row heights belong to the old style; -1 makes RowHeight measure them again in a
    // variable list.
    for (auto& e : items_->Entries()) e.Height = -1;
    UpdateScrollBar();
    Invalidate();
}

void TCustomListBox::MeasureItem(int Index, int& Height) {
    if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

// Fixed styles give every row the same height, at least 1. A variable list calls MeasureItem once
// per entry, starting from itemHeight_, and caches the answer in the entry clamped to 1..255.
// Because the cache lives in the items, this const method writes through them. For example, a
// handler returning 300 is stored as 255, and one returning 0 as 1.
int TCustomListBox::RowHeight(int Index) const {
    if (style_ != lbOwnerDrawVariable) return std::max(1, GetItemHeight());
    auto& e = items_->Entries()[size_t(Index)];
    if (e.Height < 0) {
        int h = itemHeight_;
        const_cast<TCustomListBox*>(this)->MeasureItem(Index, h);
        e.Height = std::clamp(h, 1, 255);
    }
    return e.Height;
}

// Counts the rows from topIndex_ that fit completely; a row cut off at the bottom is not counted.
// For example, 16-pixel rows in a 50-pixel client give 3 (48 fits, 64 does not). The result is at
// least 1. When no rows follow the top index, the count is estimated from the item height instead.
int TCustomListBox::VisibleRows() const {
    int n = items_->GetCount(), ch = GetClientHeight(), y = 0, rows = 0;
    for (int i = topIndex_; i < n; ++i) {
        y += RowHeight(i);
        if (y > ch) break;
        ++rows;
    }
    if (rows == 0 && topIndex_ >= n) rows = std::max(1, ch / std::max(1, GetItemHeight()));
    return std::max(1, rows);
}

// Walks up from the last row, adding heights; the first row that no longer fits marks the limit,
// and the top index is the row below it. For example, 10 rows of 16 in a 50-pixel client: rows 9
// to 7 total 48, and row 6 brings 64, so the result is 7. If every row fits, the result is 0.
int TCustomListBox::MaxTopIndex() const {
    int n = items_->GetCount(), ch = GetClientHeight(), y = 0;
    for (int i = n - 1; i >= 0; --i) {
        y += RowHeight(i);
        if (y > ch) return std::min(n - 1, i + 1);
    }
    return 0;
}

// Index may equal the count, which gives the slot after the last row, using the standard item
// height. Rows above topIndex_ get negative tops, found by subtracting the heights between them
// and the top. Other out-of-range indices give an empty rect.
TRect TCustomListBox::ItemRect(int Index) const {
    int w = GetClientWidth();
    if (Index < 0 || Index > items_->GetCount()) return {};
    int y = 0;
    if (Index >= topIndex_) {
        for (int i = topIndex_; i < Index; ++i) y += RowHeight(i);
    } else {
        for (int i = Index; i < topIndex_; ++i) y -= RowHeight(i);
    }
    int h = Index < items_->GetCount() ? RowHeight(Index) : GetItemHeight();
    return Rect(0, y, w, y + h);
}

// Points to the left, to the right or above the client area find nothing. With Existing false, a
// point below the last row returns the count, meaning one past the end.
int TCustomListBox::ItemAtPos(TPoint Pos, bool Existing) const {
    int n = items_->GetCount();
    if (Pos.X < 0 || Pos.X >= GetClientWidth() || Pos.Y < 0) return -1;
    int y = 0;
    for (int i = topIndex_; i < n; ++i) {
        int h = RowHeight(i);
        if (Pos.Y < y + h) return i;
        y += h;
        if (y > GetClientHeight()) break;
    }
    return Existing ? -1 : n;
}

// topIndex_ is re-clamped first, even without a window, so a list that shrank never starts past
// its last full page. The scroll range then runs from 0 to that maximum top index.
void TCustomListBox::UpdateScrollBar() {
    topIndex_ = std::clamp(topIndex_, 0, MaxTopIndex());
    if (!HandleAllocated()) return;
    int maxTop = MaxTopIndex();
    SetScrollRange(GetHandle(), SB_VERT, 0, maxTop, true);
    SetScrollPos(GetHandle(), SB_VERT, topIndex_, true);
    // Showing the bar narrows the client area; the rows do not depend on the width.
}

void TCustomListBox::SetTopIndex(int v) {
    v = std::clamp(v, 0, MaxTopIndex());
    if (v == topIndex_) return;
    topIndex_ = v;
    if (HandleAllocated()) SetScrollPos(GetHandle(), SB_VERT, topIndex_, true);
    Invalidate();
}

// Rows above the top make themselves the top. Otherwise the top advances until the rows from it to
// Index fit. For example, with 16-pixel rows in a 50-pixel client and top 0, making row 5 visible:
// top 0 gives 96, 1 gives 80, 2 gives 64, 3 gives 48, so the top becomes 3.
void TCustomListBox::MakeVisible(int Index) {
    if (Index < 0 || Index >= items_->GetCount()) return;
    if (Index < topIndex_) {
        SetTopIndex(Index);
        return;
    }
    // Scroll down until the row ends inside the client area.
    int ch = GetClientHeight();
    int top = topIndex_;
    auto bottomOf = [&](int t) {
        int y = 0;
        for (int i = t; i <= Index; ++i) y += RowHeight(i);
        return y;
    };
    while (top < Index && bottomOf(top) > ch) ++top;
    SetTopIndex(top);
}

// Applies the index saved during loading, now that the items have been read, then forgets it; -1
// means none was given.
void TCustomListBox::Loaded() {
    TCustomControl::Loaded();
    if (loadedIndex_ >= 0) SetItemIndex(loadedIndex_);
    loadedIndex_ = -1;
}

void TCustomListBox::SetItemIndex(int v) {
    if (IsLoading()) {
        // A form file may give the index before the items it points into.
        loadedIndex_ = v;
        return;
    }
    int n = items_->GetCount();
    // Out-of-range values, including those below -1, mean no item.
    if (v < -1 || v >= n) v = -1;
    if (multiSelect_) {
        // The focus row only: the selection stays as it is.
        if (v == itemIndex_) return;
        itemIndex_ = v;
        if (v >= 0) anchor_ = v;
    } else {
        if (v == itemIndex_) return;
        // In a single-selection list the old row is cleared and the new one set, and the anchor
        // follows the item index.
        if (itemIndex_ >= 0) items_->Entries()[size_t(itemIndex_)].Selected = false;
        itemIndex_ = v;
        if (v >= 0) items_->Entries()[size_t(v)].Selected = true;
        anchor_ = v;
    }
    MakeVisible(v);
    Invalidate();
}

bool TCustomListBox::GetSelected(int Index) const {
    if (Index < 0 || Index >= items_->GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return items_->Entries()[size_t(Index)].Selected;
}

void TCustomListBox::SetSelected(int Index, bool v) {
    if (Index < 0 || Index >= items_->GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    if (!multiSelect_) {
        // One row at most: selecting a row makes it the item; deselecting it leaves none.
        if (v) SetItemIndex(Index);
        else if (Index == itemIndex_) SetItemIndex(-1);
        return;
    }
    auto& e = items_->Entries()[size_t(Index)];
    if (e.Selected == v) return;
    e.Selected = v;
    InvalidateClientRect(ItemRect(Index));
}

// Returns -1 for a single-selection list rather than counting.
int TCustomListBox::GetSelCount() const {
    if (!multiSelect_) return -1;
    int n = 0;
    for (const auto& e : items_->Entries()) n += e.Selected ? 1 : 0;
    return n;
}

void TCustomListBox::ClearSelection() {
    if (!multiSelect_) {
        SetItemIndex(-1);
        return;
    }
    for (auto& e : items_->Entries()) e.Selected = false;
    Invalidate();
}

void TCustomListBox::SelectAll() {
    // Does nothing unless MultiSelect is on.
    if (!multiSelect_) return;
    for (auto& e : items_->Entries()) e.Selected = true;
    Invalidate();
}

// SetSorted rewrites itemIndex_ in place so it follows its entry, and the anchor is reset to it.
void TCustomListBox::SetSorted(bool v) {
    items_->SetSorted(v, &itemIndex_);
    anchor_ = itemIndex_;
}

void TCustomListBox::SetMultiSelect(bool v) {
    if (multiSelect_ == v) return;
    multiSelect_ = v;
    // Leaving multiple selection keeps the focus row as the one selected.
    for (int i = 0; i < items_->GetCount(); ++i)
        items_->Entries()[size_t(i)].Selected = !v && i == itemIndex_;
    // Entering multiple selection starts with only the focus row selected, since the loop above
    // cleared every row when v is true.
    if (v && itemIndex_ >= 0) items_->Entries()[size_t(itemIndex_)].Selected = true;
    Invalidate();
}

// An insertion at or before the item index or the anchor shifts it down one, so it still names the
// same entry. For example, with item index 3, an insert at 2 gives 4, while an insert at 4 leaves
// it at 3.
void TCustomListBox::ItemInserted(int Index) {
    if (itemIndex_ >= Index) ++itemIndex_;
    if (anchor_ >= Index) ++anchor_;
    UpdateScrollBar();
    Invalidate();
}

// Deleting the row that is the item index or the anchor sets it to -1; rows after the deleted one
// move up.
void TCustomListBox::ItemDeleted(int Index) {
    if (itemIndex_ == Index) itemIndex_ = -1;
    else if (itemIndex_ > Index) --itemIndex_;
    if (anchor_ == Index) anchor_ = -1;
    else if (anchor_ > Index) --anchor_;
    UpdateScrollBar();
    Invalidate();
}

// After a wholesale change the old indices may point past the end. A Clear resets the index, the
// anchor and the scroll position. Otherwise an item index beyond the new count becomes -1, and
// such an anchor falls back to the item index.
void TCustomListBox::ItemsReset(bool Cleared) {
    int n = items_->GetCount();
    if (Cleared) {
        itemIndex_ = anchor_ = -1;
        topIndex_ = 0;
    }
    if (itemIndex_ >= n) itemIndex_ = -1;
    if (!multiSelect_) {
        // The selection of a single-selection list is its item index.
        for (int i = 0; i < n; ++i) items_->Entries()[size_t(i)].Selected = i == itemIndex_;
    }
    if (anchor_ >= n) anchor_ = itemIndex_;
    UpdateScrollBar();
    Invalidate();
}

// Without a handler, the row is filled with the brush Paint prepared and the text is drawn two
// pixels in, on one vertically centred line, with no & prefix handling. The brush is made clear
// for the text and restored to solid afterwards.
void TCustomListBox::DrawItem(int Index, TRect R, TOwnerDrawState State) {
    if (OnDrawItem) {
        OnDrawItem(this, Index, R, State);
        return;
    }
    TCanvas* c = GetCanvas();
    c->FillRect(R);
    TRect t = R;
    t.Left += 2;
    c->GetBrush()->SetStyle(bsClear);
    c->DrawText(items_->Get(Index), t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c->GetBrush()->SetStyle(bsSolid);
}

// Fills the client area, then draws rows from topIndex_ until one would start past the bottom.
// Font, brush and pen are reset before each DrawItem, so an owner-draw handler always starts from
// the same state. Selected rows of an enabled list use the highlight colours.
void TCustomListBox::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    bool focused = Focused();
    bool enabled = GetEnabled();
    int n = items_->GetCount();
    int y = 0;
    for (int i = topIndex_; i < n && y < r.Bottom; ++i) {
        int h = RowHeight(i);
        TRect row = Rect(0, y, r.Right, y + h);
        y += h;
        bool sel = items_->Entries()[size_t(i)].Selected;
        TOwnerDrawState st;
        if (sel) st.Include(odSelected);
        if (!enabled) st.Include(odDisabled);
        if (focused && i == itemIndex_) st.Include(odFocused);
        c->GetFont()->Assign(GetFont());
        c->GetBrush()->SetStyle(bsSolid);
        if (sel && enabled) {
            c->GetBrush()->SetColor(clHighlight);
            c->GetFont()->SetColor(clHighlightText);
        } else {
            c->GetBrush()->SetColor(GetColor());
            if (!enabled) c->GetFont()->SetColor(clGrayText);
        }
        // The pen takes the font's colour, so lines drawn by a handler match the text.
        c->GetPen()->SetColor(c->GetFont()->GetColor());
        DrawItem(i, row, st);
        // The focus rectangle is drawn after the item so that it lies on top, with the brush reset
        // because DrawItem may have changed it.
        if (focused && i == itemIndex_) {
            c->GetBrush()->SetStyle(bsSolid);
            c->GetBrush()->SetColor(GetColor());
            c->DrawFocusRect(row);
        }
    }
    // A focused list without an item index still shows where the focus is.
    if (focused && itemIndex_ < 0) {
        c->GetBrush()->SetStyle(bsSolid);
        c->DrawFocusRect(Rect(0, 0, r.Right, GetItemHeight()));
    }
}

// Applies a selection made by the user and fires Click only when something changed. A single list
// moves its one selected row. In a multi list: Toggle flips one row; Extend (with ExtendedSelect
// only) selects the range from the anchor to Index; a plain pick with ExtendedSelect selects Index
// alone. With ExtendedSelect, other rows are cleared unless KeepOthers. A multi list without
// ExtendedSelect and no Toggle only moves the focus row.
void TCustomListBox::UserSelect(int Index, bool Extend, bool Toggle, bool KeepOthers) {
    int n = items_->GetCount();
    if (n == 0) return;
    Index = std::clamp(Index, 0, n - 1);
    auto& entries = items_->Entries();
    bool changed = Index != itemIndex_;
    if (!multiSelect_) {
        if (itemIndex_ >= 0 && itemIndex_ < n) entries[size_t(itemIndex_)].Selected = false;
        entries[size_t(Index)].Selected = true;
        anchor_ = Index;
    } else if (Toggle) {
        entries[size_t(Index)].Selected = !entries[size_t(Index)].Selected;
        anchor_ = Index;
        changed = true;
    } else if (Extend && extendedSelect_) {
        // Without an anchor, the range starts at the focus row, or at 0 when there is none. For
        // example, anchor 2 and Index 5 select rows 2 to 5.
        if (anchor_ < 0) anchor_ = std::max(0, itemIndex_);
        int lo = std::min(anchor_, Index), hi = std::max(anchor_, Index);
        for (int i = 0; i < n; ++i) {
            bool in = i >= lo && i <= hi;
            if (in) {
                changed = changed || !entries[size_t(i)].Selected;
                entries[size_t(i)].Selected = true;
            } else if (!KeepOthers && entries[size_t(i)].Selected) {
                entries[size_t(i)].Selected = false;
                changed = true;
            }
        }
    } else if (extendedSelect_ && !KeepOthers) {
        for (int i = 0; i < n; ++i) {
            bool want = i == Index;
            if (entries[size_t(i)].Selected != want) changed = true;
            entries[size_t(i)].Selected = want;
        }
        anchor_ = Index;
    }
    itemIndex_ = Index;
    MakeVisible(Index);
    Invalidate();
    if (changed) Click();
}

// A single list selects the row. A multi list without ExtendedSelect toggles it. With
// ExtendedSelect, Shift extends from the anchor (Ctrl+Shift keeps other selections), Ctrl toggles
// and keeps others, and a plain click selects only that row. Clicks below the last row change
// nothing.
void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        if (CanFocus() && !Focused()) SetFocus();
        int i = ItemAtPos({X, Y}, true);
        if (i >= 0) {
            bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
            if (!multiSelect_) UserSelect(i, false, false, false);
            else if (!extendedSelect_) UserSelect(i, false, true, false);
            else if (shift) UserSelect(i, true, false, ctrl);
            else if (ctrl) UserSelect(i, false, true, true);
            else UserSelect(i, false, false, false);
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListBox::MouseMove(TShiftState Shift, int X, int Y) {
    // Dragging with the button held moves the selection (and scrolls at the edges).
    if (GetMouseCapture() && Shift.Contains(ssLeft) && items_->GetCount() > 0 &&
        (!multiSelect_ || extendedSelect_)) {
        int i;
        // Above the client area the target is the row before the top; below it, the first row past
        // the visible ones. UserSelect's MakeVisible then scrolls one row at each move.
        if (Y < 0) i = std::max(0, topIndex_ - 1);
        else if (Y >= GetClientHeight()) i = std::min(items_->GetCount() - 1, topIndex_ + VisibleRows());
        else i = ItemAtPos({std::clamp(X, 0, GetClientWidth() - 1), Y}, true);
        // While dragging, a multi list extends from the anchor and a single list moves its
        // selection.
        if (i >= 0 && i != itemIndex_) UserSelect(i, multiSelect_, false, false);
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

// Page keys move by one less than the fully visible rows. For example, with 3 visible rows and
// item 5, PgDn goes to 7 and PgUp to 3.
void TCustomListBox::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    int n = items_->GetCount();
    if (!n || Key == 0) return;
    int page = std::max(1, VisibleRows() - 1);
    int cur = itemIndex_;
    int to;
    switch (Key) {
        // From no item, both Up and Down land on row 0 (Down through -1 + 1).
        case VK_UP: to = cur < 0 ? 0 : cur - 1; break;
        case VK_DOWN: to = cur + 1; break;
        case VK_PRIOR: to = std::max(0, cur) - page; break;
        case VK_NEXT: to = std::max(0, cur) + page; break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_SPACE:
            // Space toggles the focus row only in a multi list with no modifier held; otherwise
            // the key is left alone.
            if (multiSelect_ && cur >= 0 && Shift.Empty()) {
                UserSelect(cur, false, true, true);
                Key = 0;
            }
            return;
        default: return;
    }
    to = std::clamp(to, 0, n - 1);
    bool shift = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
    if (multiSelect_ && extendedSelect_ && ctrl && !shift) {
        // Ctrl moves the focus row alone.
        itemIndex_ = to;
        MakeVisible(to);
        Invalidate();
    } else if (multiSelect_ && !extendedSelect_) {
        itemIndex_ = to;
        MakeVisible(to);
        Invalidate();
    } else if (to != cur || (multiSelect_ && !shift)) {
        UserSelect(to, shift && multiSelect_, false, false);
    }
    Key = 0;
}

// Type-ahead on the first letter, ignoring case, searching after the item index and wrapping
// round; with no item index it starts at row 0. For example, with Apple, Bean, Berry, item index 1
// and 'b', Berry (2) is chosen; pressing 'b' again wraps to Bean (1). Control characters and space
// are passed over, while any other key is consumed whether or not it matches.
void TCustomListBox::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    unsigned char ch = static_cast<unsigned char>(Key);
    int n = items_->GetCount();
    if (ch <= 32 || n == 0) return;
    for (int k = 1; k <= n; ++k) {
        int i = (std::max(0, itemIndex_) + k) % n;
        if (itemIndex_ < 0) i = (k - 1) % n;
        const std::string& t = items_->Entries()[size_t(i)].Text;
        if (!t.empty() && std::toupper(static_cast<unsigned char>(t[0])) == std::toupper(ch)) {
            if (i != itemIndex_) UserSelect(i, false, false, false);
            break;
        }
    }
    Key = 0;
}

// Repaints so that the focus rectangle appears on entry, and disappears again in DoExit.
void TCustomListBox::DoEnter() {
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomListBox::DoExit() {
    Invalidate();
    TCustomControl::DoExit();
}

void TCustomListBox::WMLButtonDblClk(TMessage& M) {
    TCustomControl::WMLButtonDblClk(M);
    // Clicks come from the selection, so the base (which wants click events) leaves this out.
    DblClick();
}

// Arrow keys and characters are requested so that Up, Down and type-ahead reach KeyDown and
// KeyPress.
void TCustomListBox::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

// Every scroll code goes through SetTopIndex, which clamps the value; SB_BOTTOM passes the count
// and lets the clamp settle on MaxTopIndex.
void TCustomListBox::WMVScroll(TMessage& M) {
    TWMScroll s(M);
    int page = std::max(1, VisibleRows() - 1);
    switch (s.ScrollCode()) {
        case SB_LINEUP: SetTopIndex(topIndex_ - 1); break;
        case SB_LINEDOWN: SetTopIndex(topIndex_ + 1); break;
        case SB_PAGEUP: SetTopIndex(topIndex_ - page); break;
        case SB_PAGEDOWN: SetTopIndex(topIndex_ + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTopIndex(s.Pos()); break;
        case SB_TOP: SetTopIndex(0); break;
        case SB_BOTTOM: SetTopIndex(items_->GetCount()); break;
        default: break;
    }
    M.Result = 0;
}

// A new size changes how many rows fit, so the top index and the scroll range are recomputed.
void TCustomListBox::WMSize(TMessage& M) {
    TCustomControl::WMSize(M);
    UpdateScrollBar();
}

// -1 makes GetItemHeight measure again with the new font.
void TCustomListBox::CMFontChanged(TMessage& M) {
    TCustomControl::CMFontChanged(M);
    fontHeight_ = -1;
    UpdateScrollBar();
    Invalidate();
}

void TCustomListBox::CMEnabledChanged(TMessage& M) {
    TCustomControl::CMEnabledChanged(M);
    Invalidate();
}

// ---- the drop-down list of a combo box ----
// A pop-up window under the combo box that never takes the focus: the combo keeps it and
// steers the list with the keys, while the list holds the mouse capture so that a press
// anywhere else closes it.
class TComboDropList : public TCustomListBox {
    DBV_CLASS(TComboDropList, TCustomListBox)
public:
    TComboDropList(TComponent* AOwner, TCustomComboBox* combo)
        : TCustomListBox(AOwner), combo_(combo) {}
    bool CanFocus() const override { return false; }
    TCustomComboBox* Combo() const { return combo_; }
    // Paints item Index through the combo's owner drawing on this list's paint target.
    HDC PaintDC = nullptr;

protected:
    // A top-most pop-up tool window with no parent and a plain border; CS_SAVEBITS lets the screen
    // under it be restored when it closes.
    void CreateParams(TCreateParams& P) override {
        TCustomListBox::CreateParams(P);
        P.Style = WS_POPUP | WS_BORDER;
        P.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
        P.ClassStyle |= CS_SAVEBITS;
        P.WndParent = 0;
    }
    // PaintDC is set only for the length of a paint, and the owner-drawn path in DrawItem draws
    // nothing without it.
    void PaintWindow(HDC dc) override {
        PaintDC = dc;
        TCustomListBox::PaintWindow(dc);
        PaintDC = nullptr;
    }
    void MeasureItem(int Index, int& Height) override { combo_->MeasureItem(Index, Height); }
    void DrawItem(int Index, TRect R, TOwnerDrawState State) override {
        if (combo_->GetStyle() != csOwnerDrawFixed && combo_->GetStyle() != csOwnerDrawVariable) {
            TCustomListBox::DrawItem(Index, R, State);
            return;
        }
        // The combo's handler draws on the combo's canvas, put on this list for the row.
        auto* cc = dynamic_cast<TControlCanvas*>(combo_->GetCanvas());
        if (!cc || !PaintDC) return;
        cc->AttachDC(PaintDC);
        cc->GetFont()->Assign(GetCanvas()->GetFont());
        cc->GetBrush()->Assign(GetCanvas()->GetBrush());
        try {
            combo_->DrawItem(Index, R, State);
        } catch (...) {
            cc->FreeHandle();
            throw;
        }
        cc->FreeHandle();
    }
    // Left-button messages go to Press, Release and Track here, not to the list box's own mouse
    // handling. Right and middle presses outside the window close the list without choosing.
    void Dispatch(TMessage& M) override {
        switch (M.Msg) {
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: Press(TWMMouse(M).Pos()); return;
            case WM_LBUTTONUP: Release(TWMMouse(M).Pos()); return;
            case WM_MOUSEMOVE: Track(TWMMouse(M).Pos()); return;
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
                if (!Inside(TWMMouse(M).Pos())) combo_->CloseDrop(false);
                return;
            default: TCustomListBox::Dispatch(M); return;
        }
    }

private:
    // Positions are in client coordinates, so the whole window, border included, starts at minus
    // the non-client insets; a press on the border counts as inside.
    bool Inside(TPoint p) const {
        TRect nc = NonClientInsets();
        return p.X >= -nc.Left && p.Y >= -nc.Top && p.X < GetWidth() - nc.Left &&
               p.Y < GetHeight() - nc.Top;
    }
    // Moves the highlight along with the pointer, but only over the rows.
    void Track(TPoint p) {
        if (!PtInRect(GetClientRect(), p)) return;
        int i = ItemAtPos(p, true);
        if (i >= 0 && i != GetItemIndex()) SetItemIndex(i);
    }
    // A press outside the window dismisses the list; a press on a row highlights that row.
    void Press(TPoint p) {
        if (!Inside(p)) {
            combo_->CloseDrop(false);
            return;
        }
        if (PtInRect(GetClientRect(), p)) {
            Track(p);
            return;
        }
        // The scroll bar beside the rows: arrows step a row, the track a page.
        if (p.X >= GetClientWidth()) {
            int arrow = GetSystemMetrics(SM_CYVSCROLL);
            // The bar is split into the top arrow, the bottom arrow, and a track whose upper half
            // pages up and whose lower half pages down.
            int code = p.Y < arrow ? SB_LINEUP
                       : p.Y >= GetClientHeight() - arrow
                           ? SB_LINEDOWN
                           : (p.Y < GetClientHeight() / 2 ? SB_PAGEUP : SB_PAGEDOWN);
            Perform(WM_VSCROLL, ScrollWParam(code, 0), 0);
        }
    }
    void Release(TPoint p) {
        // The release of the press that opened the list (over the combo), or one beside the
        // rows, leaves the list open.
        if (!PtInRect(GetClientRect(), p)) return;
        int i = ItemAtPos(p, true);
        if (i >= 0) {
            // Choosing closes the list and hands the row to the combo, which fires Click and
            // Change only if the choice differs.
            SetItemIndex(i);
            combo_->CloseDrop(true);
        }
    }
    TCustomComboBox* combo_;
};
DBV_IMPLEMENT_CLASS(TComboDropList)

// The edit of csDropDown and csSimple: typing is the user's text; the list keys go to the combo.
class TComboEdit : public TCustomEdit {
    DBV_CLASS(TComboEdit, TCustomEdit)
public:
    TComboEdit(TComponent* AOwner, TCustomComboBox* combo) : TCustomEdit(AOwner), combo_(combo) {
        SetBorderStyle(bsNone);
    }
    // Set by the combo. UserChanged runs for text the user typed. ListKey sees list keys first and
    // claims them by returning true. LostFocus runs on exit. FromCode marks text the combo sets,
    // so that Change does not report it as typed.
    std::function<void()> UserChanged;
    std::function<bool(uint16_t&, TShiftState)> ListKey;
    std::function<void()> LostFocus;
    bool FromCode = false;

protected:
    void Change() override {
        TCustomEdit::Change();
        if (!FromCode && UserChanged) UserChanged();
    }
    void KeyDown(uint16_t& Key, TShiftState Shift) override {
        if (ListKey && ListKey(Key, Shift)) {
            Key = 0;
            return;
        }
        TCustomEdit::KeyDown(Key, Shift);
    }
    void KeyPress(char& Key) override {
        // Keys typed in the edit reach the combo's OnKeyPress first.
        if (combo_->OnKeyPress) combo_->OnKeyPress(combo_, Key);
        if (Key) TCustomEdit::KeyPress(Key);
    }
    void DoExit() override {
        TCustomEdit::DoExit();
        if (LostFocus) LostFocus();
    }
    void CMWantSpecialKey(TMessage& M) override {
        // Enter and Escape are taken only while the list is open, so that the combo's key handling
        // can close it.
        if ((M.WParam == VK_RETURN || M.WParam == VK_ESCAPE) && combo_->GetDroppedDown()) {
            M.Result = 1;
            return;
        }
        TCustomEdit::CMWantSpecialKey(M);
    }

private:
    TCustomComboBox* combo_;
};
DBV_IMPLEMENT_CLASS(TComboEdit)

// ---- TCustomComboBox ----
DBV_PUBLISHED(TCustomComboBox) {
    b.Protected();
    b.Int("DropDownCount", &TCustomComboBox::GetDropDownCount, &TCustomComboBox::SetDropDownCount, 8);
    b.Int("ItemHeight", &TCustomComboBox::GetItemHeight, &TCustomComboBox::SetItemHeight, 16)
        .StoredIf(&TCustomComboBox::IsItemHeightStored);
    b.Int("MaxLength", &TCustomComboBox::GetMaxLength, &TCustomComboBox::SetMaxLength, 0);
    b.Bool("Sorted", &TCustomComboBox::GetSorted, &TCustomComboBox::SetSorted, false);
    b.Enum("Style", &TCustomComboBox::GetStyle, &TCustomComboBox::SetStyle, csDropDown);
    b.Object("Items", &TCustomComboBox::GetItems, &TCustomComboBox::SetItems);
    b.Int("ItemIndex", &TCustomComboBox::GetItemIndex, &TCustomComboBox::SetItemIndex, -1);
    b.String("Text", &TCustomComboBox::GetText, &TCustomComboBox::SetText, "TCaption");
    b.Event("OnChange", "TNotifyEvent", &TCustomComboBox::OnChange);
    b.Event("OnDropDown", "TNotifyEvent", &TCustomComboBox::OnDropDown);
    b.Event("OnCloseUp", "TNotifyEvent", &TCustomComboBox::OnCloseUp);
    b.Event("OnDrawItem", "TDrawItemEvent", &TCustomComboBox::OnDrawItem);
    b.Event("OnMeasureItem", "TMeasureItemEvent", &TCustomComboBox::OnMeasureItem);
}
DBV_PUBLISHED(TComboBox) {
    b.Bool("TabStop", &TComboBox::GetTabStop, &TComboBox::SetTabStop, true);
    b.Publish({"Style", "Anchors", "Color", "Constraints", "Ctl3D", "DragCursor", "DragMode",
               "DropDownCount", "Enabled", "Font", "ItemHeight", "MaxLength", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint", "Sorted",
               "TabOrder", "Items", "ItemIndex", "Text", "Visible", "OnChange", "OnClick",
               "OnCloseUp", "OnDblClick", "OnDragDrop", "OnDragOver", "OnDrawItem", "OnDropDown",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnMeasureItem", "OnStartDrag"});
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
    // No capture: a press on the arrow hands the mouse to the opened list. No click events:
    // OnClick is the user's choice of an item, not a press and release on the face.
    SetControlStyle({csSetCaption, csDoubleClicks, csFixedHeight});
    UpdateBoundsRect(Rect(0, 0, 145, 21));
    SetTabStop(true);
    SetParentColor(false);
    SetColor(clWindow);
    items_ = Create<TControlItems>(this);
    // UpdateEdit builds the parts the default style needs, which includes an edit.
    UpdateEdit();
}

TCustomComboBox::~TCustomComboBox() { items_->Free(); }

// The drop list is created without an owner, so the combo frees it itself, releasing the capture
// first.
void TCustomComboBox::BeforeDestruction() {
    if (drop_) {
        if (GetCaptureControl() == drop_) SetCaptureControl(nullptr);
        drop_->Free();
        drop_ = nullptr;
    }
    TCustomControl::BeforeDestruction();
}

void TCustomComboBox::CreateParams(TCreateParams& P) {
    TCustomControl::CreateParams(P);
    P.ClassStyle |= CS_DBLCLKS;
}

// Owner-drawn styles size the face from itemHeight_ plus 6, the others from the font's line height
// plus 8; a 13-pixel line gives 21.
int TCustomComboBox::EditHeight() const {
    if (style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable) return itemHeight_ + 6;
    if (fontHeight_ < 0) fontHeight_ = FontLineHeight(GetFont());
    return fontHeight_ + 8;
}

// Creates or frees the edit and the simple list to match the style, then lays them out.
void TCustomComboBox::UpdateEdit() {
    bool wantEdit = HasEdit();
    if (!wantEdit && edit_) {
        edit_->Free();
        edit_ = nullptr;
    }
    if (wantEdit && !edit_) {
        auto* e = Create<TComboEdit>(this, this);
        e->SetParentColor(true);
        e->SetText(GetText());
        // Typing copies the edit's text into the combo's text, drops an item index whose text no
        // longer matches (ignoring case), clears the simple list's index and fires Change.
        e->UserChanged = [this] {
            settingText_ = true;
            TControl::SetText(edit_->GetText());
            settingText_ = false;
            if (itemIndex_ >= 0 && !SameText(items_->Get(itemIndex_), edit_->GetText())) itemIndex_ = -1;
            if (simpleList_) simpleList_->SetItemIndex(-1);
            Change();
        };
        // Only list keys are taken from the edit, and Enter and Escape only while the list is
        // open. The combo's KeyDown handles them, and a key counts as used when KeyDown set it to
        // 0.
        e->ListKey = [this](uint16_t& k, TShiftState s) {
            if (k != VK_UP && k != VK_DOWN && k != VK_F4 && k != VK_RETURN && k != VK_ESCAPE &&
                k != VK_PRIOR && k != VK_NEXT)
                return false;
            if ((k == VK_RETURN || k == VK_ESCAPE) && !GetDroppedDown()) return false;
            KeyDown(k, s);
            return k == 0;
        };
        // Focus moving from the edit to the combo itself keeps the list open.
        e->LostFocus = [this] {
            if (!Focused()) CloseDrop(false);
        };
        // The edit is no tab stop: tabbing reaches the combo, whose DoEnter and SetFocus pass the
        // focus on to the edit.
        e->SetTabStop(false);
        e->SetParent(this);
        e->SetMaxLength(maxLength_);
        edit_ = e;
    }
    // csSimple keeps a permanent list box below the edit, holding a copy of the items; clicking a
    // row chooses it.
    if (style_ == csSimple && !simpleList_) {
        simpleList_ = Create<TListBox>(this);
        simpleList_->SetTabStop(false);
        simpleList_->SetParent(this);
        simpleList_->GetItems()->Assign(items_);
        simpleList_->OnClick = [this](TObject*) {
            int i = simpleList_->GetItemIndex();
            if (i >= 0) UserChoose(i);
        };
    } else if (style_ != csSimple && simpleList_) {
        simpleList_->Free();
        simpleList_ = nullptr;
    }
    LayoutParts();
}

// The edit sits 3 pixels inside the frame and stops at the button when there is one. In csSimple
// the face is EditHeight tall and the list fills the rest. For example, a client 145 wide and 21
// high with a 17-pixel arrow puts the button at 126, giving the edit a width of 122 and a height
// of 15.
void TCustomComboBox::LayoutParts() {
    int h = style_ == csSimple ? EditHeight() : GetClientHeight();
    if (edit_) {
        TRect b = ButtonRect();
        int right = HasButton() ? b.Left : GetClientWidth();
        edit_->SetBounds(3, 3, std::max(0, right - 4), std::max(0, h - 6));
    }
    if (simpleList_)
        simpleList_->SetBounds(0, h, GetClientWidth(), std::max(0, GetClientHeight() - h));
}

// The arrow is one scroll bar wide, 2 pixels in from the right, the top and the bottom.
TRect TCustomComboBox::ButtonRect() const {
    int h = GetClientHeight();
    int w = GetSystemMetrics(SM_CXVSCROLL);
    return Rect(GetClientWidth() - w - 2, 2, GetClientWidth() - 2, h - 2);
}

// The open list is closed first, since it was built for the old style. List styles cannot show
// free text, so the text becomes the chosen item's text or empty. Outside loading, non-simple
// styles take EditHeight as their height, and then the parts are rebuilt.
void TCustomComboBox::SetStyle(TComboBoxStyle v) {
    if (style_ == v) return;
    CloseDrop(false);
    std::string text = GetText();
    style_ = v;
    if (style_ == csDropDownList || style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable) {
        settingText_ = true;
        TControl::SetText(itemIndex_ >= 0 ? items_->Get(itemIndex_) : std::string());
        settingText_ = false;
    }
    if (!IsLoading() && style_ != csSimple && GetHeight() != EditHeight())
        SetBounds(GetLeft(), GetTop(), GetWidth(), EditHeight());
    UpdateEdit();
    Invalidate();
}

int TCustomComboBox::GetItemHeight() const {
    if (style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable) return itemHeight_;
    if (fontHeight_ < 0) fontHeight_ = FontLineHeight(GetFont());
    return fontHeight_ + 1;
}

// Unlike the list box, nothing is rescrolled; an open drop list keeps the height it was given, and
// the next DropDown uses the new value.
void TCustomComboBox::SetItemHeight(int v) {
    if (v < 1) return;
    itemHeight_ = v;
    Invalidate();
}

void TCustomComboBox::SetMaxLength(int v) {
    maxLength_ = std::max(0, v);
    if (edit_) edit_->SetMaxLength(maxLength_);
}

// SetSorted moves the item index with its entry to the new sorted position.
void TCustomComboBox::SetSorted(bool v) {
    items_->SetSorted(v, &itemIndex_);
}

std::string TCustomComboBox::GetText() const { return TControl::GetText(); }

void TCustomComboBox::SetText(const std::string& v) {
    // An exact match is looked for first, then one ignoring case. For example, with items "One"
    // and "one", the text "one" picks 1 and "ONE" picks 0.
    int i = -1;
    for (int k = 0; k < items_->GetCount(); ++k)
        if (items_->Get(k) == v) {
            i = k;
            break;
        }
    if (i < 0)
        for (int k = 0; k < items_->GetCount(); ++k)
            if (SameText(items_->Get(k), v)) {
                i = k;
                break;
            }
    if (HasEdit() || i < 0) {
        // A drop-down list keeps a text it does not hold as "no selection" rather than
        // losing it (code reading Text back gets what it assigned).
        itemIndex_ = i;
        settingText_ = true;
        TControl::SetText(v);
        settingText_ = false;
        if (simpleList_) simpleList_->SetItemIndex(i);
        Invalidate();
    } else {
        // A list style that holds the text selects it through SetItemIndex, which sets the text to
        // the item's exact spelling.
        SetItemIndex(i);
    }
}

// There is no early return, so the text is set and both lists are synced even when the index is
// unchanged. Clearing the index leaves an editable combo's text alone but empties it for the list
// styles.
void TCustomComboBox::SetItemIndex(int v) {
    if (v < -1 || v >= items_->GetCount()) v = -1;
    itemIndex_ = v;
    std::string t = v >= 0 ? items_->Get(v) : std::string();
    if (v >= 0 || !HasEdit()) {
        settingText_ = true;
        TControl::SetText(t);
        settingText_ = false;
    }
    if (simpleList_) simpleList_->SetItemIndex(v);
    if (drop_) drop_->SetItemIndex(v);
    Invalidate();
}

// Each change of the combo's text is copied into the edit with FromCode set, so the edit's Change
// does not echo it back as typing; a focused edit then has its text selected.
void TCustomComboBox::Dispatch(TMessage& M) {
    if (M.Msg == CM_TEXTCHANGED && edit_) {
        auto* e = static_cast<TComboEdit*>(edit_);
        if (e->GetText() != TControl::GetText()) {
            e->FromCode = true;
            e->SetText(TControl::GetText());
            e->FromCode = false;
            if (e->Focused()) e->SelectAll();
        }
    }
    if (M.Msg == CM_TEXTCHANGED) Invalidate();
    TCustomControl::Dispatch(M);
}

void TCustomComboBox::Clear() {
    items_->Clear();
    SetItemIndex(-1);
    settingText_ = true;
    TControl::SetText("");
    settingText_ = false;
}

void TCustomComboBox::ItemInserted(int Index) {
    // An open list shows the items as they were: it closes rather than offer a stale row.
    CloseDrop(false);
    if (itemIndex_ >= Index) ++itemIndex_;
    // The simple list mirrors the new item at the same position.
    if (simpleList_) simpleList_->GetItems()->Insert(Index, items_->Get(Index));
    Invalidate();
}

void TCustomComboBox::ItemDeleted(int Index) {
    CloseDrop(false);
    if (itemIndex_ == Index) {
        itemIndex_ = -1;
        if (!HasEdit()) {
            settingText_ = true;
            TControl::SetText("");
            settingText_ = false;
        }
    } else if (itemIndex_ > Index) {
        --itemIndex_;
    }
    if (simpleList_) simpleList_->GetItems()->Delete(Index);
    Invalidate();
}

// lost is true when the chosen item vanished. List styles then show empty text; otherwise their
// text is refreshed from the item at the index.
void TCustomComboBox::ItemsReset(bool Cleared) {
    CloseDrop(false);
    bool lost = itemIndex_ >= 0 && (Cleared || itemIndex_ >= items_->GetCount());
    if (lost) itemIndex_ = -1;
    if (!HasEdit() && (lost || itemIndex_ >= 0)) {
        // A text kept without a selection (see SetText) stays.
        settingText_ = true;
        TControl::SetText(itemIndex_ >= 0 ? items_->Get(itemIndex_) : std::string());
        settingText_ = false;
    }
    if (simpleList_) {
        simpleList_->GetItems()->Assign(items_);
        simpleList_->SetItemIndex(itemIndex_);
    }
    Invalidate();
}

void TCustomComboBox::Change() {
    if (OnChange) OnChange(this);
}

// A choice matching both the current index and the current text only reselects the edit's text;
// anything else fires Click and then Change.
void TCustomComboBox::UserChoose(int Index) {
    if (Index < 0 || Index >= items_->GetCount()) return;
    bool same = Index == itemIndex_ && GetText() == items_->Get(Index);
    SetItemIndex(Index);
    if (edit_ && edit_->Focused()) edit_->SelectAll();
    if (same) return;
    Click();
    Change();
}

bool TCustomComboBox::GetDroppedDown() const { return drop_ != nullptr; }

void TCustomComboBox::SetDroppedDown(bool v) {
    if (v == GetDroppedDown()) return;
    if (v) DropDown();
    else CloseDrop(false);
}

TCustomListBox* TCustomComboBox::ListControl() const {
    if (simpleList_) return simpleList_;
    return drop_;
}

void TCustomComboBox::MeasureItem(int Index, int& Height) {
    if (OnMeasureItem) OnMeasureItem(this, Index, Height);
}

void TCustomComboBox::DrawItem(int Index, TRect R, TOwnerDrawState State) {
    if (OnDrawItem) {
        OnDrawItem(this, Index, R, State);
        return;
    }
    TCanvas* c = GetCanvas();
    c->FillRect(R);
    TRect t = R;
    t.Left += 2;
    c->GetBrush()->SetStyle(bsClear);
    c->DrawText(items_->Get(Index), t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c->GetBrush()->SetStyle(bsSolid);
}

// The OnDropDown handler runs first and may fill the items, while dropping_ blocks a nested
// DropDown from inside it. The pop-up then gets the combo's font, the matching list style and a
// copy of the items. It is shown without activating and given the mouse capture.
void TCustomComboBox::DropDown() {
    if (style_ == csSimple || drop_ || dropping_ || !GetEnabled()) return;
    dropping_ = true;
    try {
        if (OnDropDown) OnDropDown(this);
    } catch (...) {
        dropping_ = false;
        throw;
    }
    dropping_ = false;
    // Opening stops here if the combo is no longer showing or a list is already open.
    if (!IsShowing() || drop_) return;
    if (CanFocus() && !Focused() && !(edit_ && edit_->Focused())) SetFocus();
    auto* l = Create<TComboDropList>(nullptr, this);
    l->GetFont()->Assign(GetFont());
    l->SetStyle(style_ == csOwnerDrawVariable ? lbOwnerDrawVariable
                : style_ == csOwnerDrawFixed ? lbOwnerDrawFixed
                                             : lbStandard);
    l->SetItemHeight(itemHeight_);
    l->GetItems()->Assign(items_);
    int n = items_->GetCount();
    // For example, 20 items with DropDownCount 8 and 16-pixel rows give 128 pixels, plus 2 for the
    // border, so 130.
    int rows = std::clamp(n, 1, dropDownCount_);
    int h = 0;
    if (style_ == csOwnerDrawVariable) {
        for (int i = 0; i < std::min(rows, n); ++i) {
            int ih = itemHeight_;
            MeasureItem(i, ih);
            h += std::max(1, ih);
        }
        if (n == 0) h = itemHeight_;
    } else {
        h = rows * l->GetItemHeight();
    }
    // The point GetHeight minus the top non-client inset, in client coordinates, is the combo's
    // outer bottom edge; the left inset is subtracted below to align with its outer left.
    TPoint at = ClientToScreen({0, GetHeight() - NonClientInsets().Top});
    int w = GetWidth();
    int totalH = h + 2;
    // A list that would run past the bottom of the screen opens upward, its bottom at the combo's
    // outer top.
    if (at.Y + totalH > Screen->GetHeight()) at.Y = ClientToScreen({0, 0}).Y - NonClientInsets().Top - totalH;
    l->SetBounds(at.X - NonClientInsets().Left, at.Y, w, totalH);
    drop_ = l;
    // The window is created here because SetWindowPos below needs its handle.
    l->HandleNeeded();
    l->SetItemIndex(itemIndex_);
    SetWindowPos(l->GetHandle(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    l->Invalidate();
    SetCaptureControl(l);
    Invalidate();
}

// Reads the list's choice, forgets the list and frees it before notifying, so OnCloseUp, Click and
// Change all see GetDroppedDown as false. take separates choosing (Enter, F4, a click on a row)
// from dismissing.
void TCustomComboBox::CloseDrop(bool take) {
    if (!drop_) return;
    TComboDropList* l = drop_;
    int chosen = l->GetItemIndex();
    drop_ = nullptr;
    if (GetCaptureControl() == l) SetCaptureControl(nullptr);
    l->Free();
    Invalidate();
    CloseUp();
    if (take && chosen >= 0) UserChoose(chosen);
}

void TCustomComboBox::CloseUp() {
    if (OnCloseUp) OnCloseUp(this);
}

// Gives the screen rectangle of a row in the open or simple list, or an empty one when there is no
// list or no such row.
TRect TCustomComboBox::DroppedItemRect(int Index) const {
    TCustomListBox* l = ListControl();
    if (!l || Index < 0 || Index >= l->GetItems()->GetCount()) return {};
    TRect r = l->ItemRect(Index);
    TPoint o = l->ClientToScreen({0, 0});
    OffsetRect(r, o.X, o.Y);
    return r;
}

// The background takes the parent's colour. The face, which is EditHeight tall in csSimple, takes
// the control's colour (button face when disabled) inside a sunken edge.
void TCustomComboBox::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetParent() ? GetParent()->GetColor() : clBtnFace);
    c->FillRect(r);
    int h = style_ == csSimple ? EditHeight() : r.Bottom;
    TRect frame = Rect(0, 0, r.Right, h);
    c->GetBrush()->SetColor(GetEnabled() ? GetColor() : clBtnFace);
    c->FillRect(frame);
    TRect e = frame;
    c->DrawEdge(e, EDGE_SUNKEN, BF_RECT);
    if (HasButton()) {
        TRect b = ButtonRect();
        c->DrawFrameControl(b, DFC_SCROLL,
                            DFCS_SCROLLCOMBOBOX | (drop_ ? DFCS_PUSHED | DFCS_FLAT : 0) |
                                (GetEnabled() ? 0 : DFCS_INACTIVE));
    }
    // With an edit, the edit shows the text, so only the frame and the arrow are drawn here.
    if (edit_) return;
    // The list styles show the chosen item in place of an edit.
    TRect t = Rect(3, 3, ButtonRect().Left - 1, h - 3);
    // The face shows focus only while the list is closed.
    bool focused = Focused() && !drop_;
    c->GetFont()->Assign(GetFont());
    c->GetBrush()->SetStyle(bsSolid);
    if (focused) {
        c->GetBrush()->SetColor(clHighlight);
        c->GetFont()->SetColor(clHighlightText);
    } else {
        c->GetBrush()->SetColor(GetEnabled() ? GetColor() : clBtnFace);
        if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
    }
    if (style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable) {
        if (itemIndex_ >= 0) {
            // odComboBoxEdit tells an OnDrawItem handler it is drawing the face rather than a list
            // row.
            TOwnerDrawState st{odComboBoxEdit};
            if (focused) st.Include(odSelected), st.Include(odFocused);
            if (!GetEnabled()) st.Include(odDisabled);
            DrawItem(itemIndex_, t, st);
        } else {
            c->FillRect(t);
        }
    } else {
        c->FillRect(t);
        TRect tt = t;
        tt.Left += 1;
        c->GetBrush()->SetStyle(bsClear);
        c->DrawText(GetText(), tt,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (focused) {
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(GetColor());
        c->DrawFocusRect(t);
    }
}

// A press while the list is open closes it without choosing. In an editable combo, a press off the
// arrow only focuses the edit. Otherwise the control is focused and the list opens.
void TCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    if (style_ == csSimple) {
        if (edit_ && edit_->CanFocus()) edit_->SetFocus();
        return;
    }
    if (drop_) {
        CloseDrop(false);
        return;
    }
    if (edit_ && !PtInRect(ButtonRect(), {X, Y})) {
        if (edit_->CanFocus()) edit_->SetFocus();
        return;
    }
    if (CanFocus() && !Focused() && !(edit_ && edit_->Focused())) {
        if (edit_) edit_->SetFocus();
        else SetFocus();
    }
    DropDown();
}

// F4 or Alt+Up/Down toggles the list, taking the highlighted row when it closes. While the list is
// open the keys move only its highlight, Enter takes it and Escape drops it. Home and End belong
// to the edit when there is one. With the list closed, the keys choose at once.
void TCustomComboBox::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    if (Key == 0) return;
    int n = items_->GetCount();
    bool alt = Shift.Contains(ssAlt);
    if (Key == VK_F4 || ((Key == VK_DOWN || Key == VK_UP) && alt)) {
        if (drop_) CloseDrop(true);
        else DropDown();
        Key = 0;
        return;
    }
    if (drop_) {
        int cur = drop_->GetItemIndex();
        int page = std::max(1, drop_->VisibleRows() - 1);
        switch (Key) {
            case VK_UP: drop_->SetItemIndex(std::max(0, cur - 1)); break;
            case VK_DOWN: drop_->SetItemIndex(std::min(n - 1, cur + 1)); break;
            case VK_PRIOR: drop_->SetItemIndex(std::max(0, cur - page)); break;
            // With no highlight (-1), PgDn counts from row 0.
            case VK_NEXT: drop_->SetItemIndex(std::min(n - 1, std::max(0, cur) + page)); break;
            case VK_HOME: if (!edit_) drop_->SetItemIndex(0); else return; break;
            case VK_END: if (!edit_) drop_->SetItemIndex(n - 1); else return; break;
            case VK_RETURN: CloseDrop(true); break;
            case VK_ESCAPE: CloseDrop(false); break;
            default: return;
        }
        Key = 0;
        return;
    }
    if (n == 0) return;
    int to;
    switch (Key) {
        case VK_UP: to = itemIndex_ < 0 ? 0 : itemIndex_ - 1; break;
        case VK_DOWN: to = itemIndex_ + 1; break;
        // DropDownCount 8 pages by 7: from item 3, PgDn chooses 10, clamped to the last item.
        case VK_PRIOR: to = std::max(0, itemIndex_) - std::max(1, dropDownCount_ - 1); break;
        case VK_NEXT: to = std::max(0, itemIndex_) + std::max(1, dropDownCount_ - 1); break;
        case VK_HOME: if (edit_) return; to = 0; break;
        case VK_END: if (edit_) return; to = n - 1; break;
        default: return;
    }
    UserChoose(std::clamp(to, 0, n - 1));
    Key = 0;
}

// Only the list styles search here, since edit styles take characters in the edit. The search
// starts after the open list's highlight or after the item index, and wraps; an open list only
// moves its highlight.
void TCustomComboBox::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    unsigned char ch = static_cast<unsigned char>(Key);
    int n = items_->GetCount();
    if (edit_ || ch <= 32 || n == 0) return;
    // The list styles: a letter chooses the next item starting with it.
    int from = drop_ ? drop_->GetItemIndex() : itemIndex_;
    for (int k = 1; k <= n; ++k) {
        int i = from < 0 ? k - 1 : (from + k) % n;
        const std::string& t = items_->Entries()[size_t(i)].Text;
        if (!t.empty() && std::toupper(static_cast<unsigned char>(t[0])) == std::toupper(ch)) {
            if (drop_) drop_->SetItemIndex(i);
            else UserChoose(i);
            break;
        }
    }
    Key = 0;
}

// Focus goes to the edit when it can take it.
void TCustomComboBox::SetFocus() {
    if (edit_ && edit_->CanFocus()) {
        edit_->SetFocus();
        return;
    }
    TCustomControl::SetFocus();
}

// Entering an editable combo forwards the focus to the edit and selects its text.
void TCustomComboBox::DoEnter() {
    if (edit_ && edit_->CanFocus() && !edit_->Focused()) {
        edit_->SetFocus();
        edit_->SelectAll();
    }
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomComboBox::DoExit() {
    Invalidate();
    TCustomControl::DoExit();
}

void TCustomComboBox::WMGetDlgCode(TMessage& M) {
    // While the list is open every key is requested, so that KeyDown can close it.
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (drop_ ? DLGC_WANTALLKEYS : 0);
}

// An open list scrolls three rows per step. A closed, non-simple combo chooses the next or
// previous item, clamped at the ends. The base wheel handling in the callers below runs first and
// wins if it handled the event.
bool TCustomComboBox::Wheel(int Step) {
    if (drop_) {
        drop_->SetTopIndex(drop_->GetTopIndex() + 3 * Step);
        return true;
    }
    if (style_ == csSimple || items_->GetCount() == 0) return false;
    UserChoose(std::clamp(itemIndex_ + Step, 0, items_->GetCount() - 1));
    return true;
}

bool TCustomComboBox::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
    return TCustomControl::DoMouseWheelDown(Shift, MousePos) || Wheel(1);
}

bool TCustomComboBox::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
    return TCustomControl::DoMouseWheelUp(Shift, MousePos) || Wheel(-1);
}

void TCustomComboBox::WMSize(TMessage& M) {
    TCustomControl::WMSize(M);
    LayoutParts();
}

void TCustomComboBox::WMKillFocus(TMessage& M) {
    TCustomControl::WMKillFocus(M);
    // Focus moving into the edit keeps the list open.
    if (!(edit_ && edit_->Focused())) CloseDrop(false);
}

// A cancel-mode notice closes the list unless it names the list itself.
void TCustomComboBox::CMCancelMode(TMessage& M) {
    TCustomControl::CMCancelMode(M);
    if (drop_ && reinterpret_cast<TControl*>(M.LParam) != drop_) CloseDrop(false);
}

void TCustomComboBox::CMEnabledChanged(TMessage& M) {
    TCustomControl::CMEnabledChanged(M);
    if (!GetEnabled()) CloseDrop(false);
    // The edit follows the combo's enabled state.
    if (edit_) edit_->SetEnabled(GetEnabled());
    Invalidate();
}

void TCustomComboBox::CMFontChanged(TMessage& M) {
    TCustomControl::CMFontChanged(M);
    fontHeight_ = -1;
    // A new font changes EditHeight, so the height and the layout are redone outside loading.
    if (!IsLoading() && style_ != csSimple && GetHeight() != EditHeight())
        SetBounds(GetLeft(), GetTop(), GetWidth(), EditHeight());
    LayoutParts();
    Invalidate();
}

// ---- test helpers ----
namespace testing {

// Drives the combo as a user would, and fails unless it is showing, enabled and has the item.
// csSimple clicks its permanent list. Otherwise the arrow is pressed if the list is closed, the
// row is scrolled into view with scroll messages, and the mouse moves, presses and releases on it,
// so the list's own Release closes it with the choice.
void SelectComboItem(TCustomComboBox* combo, int Index) {
    if (!combo || !combo->IsShowing() || !combo->GetEnabled())
        throw EInvalidOperation("The combo box cannot take input");
    if (Index < 0 || Index >= combo->GetItems()->GetCount())
        throw EInvalidOperation(Format("The combo box has no item %d", Index));
    if (combo->GetStyle() == csSimple) {
        ClickListItem(combo->ListControl(), Index);
        return;
    }
    if (!combo->GetDroppedDown()) {
        // A click on the arrow at the right end opens the list.
        TPoint arrow{combo->GetClientWidth() - 6, combo->GetClientHeight() / 2};
        MouseDown(combo, mbLeft, arrow.X, arrow.Y);
        MouseUp(combo, mbLeft, arrow.X, arrow.Y);
    }
    TCustomListBox* list = combo->ListControl();
    if (!list) throw EInvalidOperation("The combo box's list did not open");
    // Bring the item into view with the list's scroll bar, as a person would.
    while (Index < list->GetTopIndex()) list->Perform(WM_VSCROLL, ScrollWParam(SB_LINEUP, 0), 0);
    // Steps down one row at a time while the row's bottom lies past the client area.
    while (list->ItemRect(Index).Bottom > list->GetClientHeight() &&
           list->GetTopIndex() < Index)
        list->Perform(WM_VSCROLL, ScrollWParam(SB_LINEDOWN, 0), 0);
    TRect r = list->ItemRect(Index);
    // The point is 4 pixels in from the row's left edge and halfway down, inside the row.
    int x = r.Left + 4, y = (r.Top + r.Bottom) / 2;
    MouseMove(list, x, y);
    MouseDown(list, mbLeft, x, y);
    MouseUp(list, mbLeft, x, y);
    // Pending messages are processed so the effects of the simulated clicks are in place before
    // returning.
    ProcessMessages();
}

void SelectComboItem(TCustomComboBox* combo, const std::string& Text) {
    // A null combo or a text not found by IndexOf raises; otherwise this selects by index.
    int i = combo ? combo->GetItems()->IndexOf(Text) : -1;
    if (i < 0) throw EInvalidOperation("The combo box has no item '" + Text + "'");
    SelectComboItem(combo, i);
}

// Scrolls the row into view in the same way as SelectComboItem, then clicks once at the row's
// middle with the given shift state.
void ClickListItem(TCustomListBox* list, int Index, TShiftState Shift) {
    if (!list || Index < 0 || Index >= list->GetItems()->GetCount())
        throw EInvalidOperation("The list has no such item");
    while (Index < list->GetTopIndex()) list->Perform(WM_VSCROLL, ScrollWParam(SB_LINEUP, 0), 0);
    while (list->ItemRect(Index).Bottom > list->GetClientHeight() && list->GetTopIndex() < Index)
        list->Perform(WM_VSCROLL, ScrollWParam(SB_LINEDOWN, 0), 0);
    TRect r = list->ItemRect(Index);
    Click(list, r.Left + 4, (r.Top + r.Bottom) / 2, Shift);
}

}  // namespace testing

}  // namespace vcl
