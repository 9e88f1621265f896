/*
 * Implements two multi-page containers, the notebook and the page control. Each keeps its own
 * `pages_` vector in step with its child controls by handling CM_CONTROLLISTCHANGE in Dispatch.
 * TNotebookPages presents the notebook's pages as a string list of captions; editing that list
 * creates, frees or reorders real pages. The page control recomputes its tab row through Layout()
 * on every paint, hit test and scroll instead of caching it. User choices go through UserSelect
 * (OnChanging, change, OnChange), while code goes straight to ChangeActivePage. During loading
 * both controls only record the chosen page and resolve it in Loaded.
 */
#include "stdctrls/pages.h"

#include <algorithm>

#include "controls/forms.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
[[noreturn]] void IndexError(int i) { throw EListError(Format("List index out of bounds (%d)", i)); }

// Moves the focus off `from` (a control about to hide) onto the first control of `to`, or
// onto `fallback` when `to` has none.
void MoveFocusOff(TWinControl* from, TWinControl* to, TWinControl* fallback) {
    TWinControl* focused = FindFocusedControl();
    // Does nothing unless the focus is inside `from`, so a page switch never pulls focus away from
    // controls outside the hiding page.
    if (!from || !focused || !from->ContainsControl(focused)) return;
    if (to && to->CanFocus()) {
        if (TWinControl* next = to->FindNextControl(nullptr, true, true, false)) {
            next->SetFocus();
            return;
        }
    }
    // Both callers pass the container itself as fallback, so the focus still leaves the sheet
    // before it is hidden.
    if (fallback && fallback->CanFocus()) fallback->SetFocus();
}
}  // namespace

// ---- TPage ----
DBV_PUBLISHED(TPage) {
    b.Publish({"Caption"});
}

// Pages start hidden and fill the notebook; the notebook's Dispatch decides which page shows.
TPage::TPage(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks});
    SetAlign(alClient);
    SetVisible(false);
}

void TPage::Paint() {}

// ---- the page names of a notebook ----
class TNotebookPages : public TStrings {
    // A TStrings view that stores no strings of its own: reads return page captions, and edits
    // create, free or move pages of the notebook.
    DBV_CLASS(TNotebookPages, TStrings)
public:
    // A list made this way reports zero pages.
    TNotebookPages() = default;
    explicit TNotebookPages(TNotebook* nb) : nb_(nb) {}
    int GetCount() const override { return nb_ ? int(nb_->pages_.size()) : 0; }
    // Page() range-checks and raises EListError for a bad index.
    std::string Get(int i) const override { return nb_->Page(i)->GetCaption(); }
    void Put(int i, const std::string& s) override { nb_->Page(i)->SetCaption(s); }
    TObject* GetObject(int i) const override { return nb_->Page(i); }
    void Insert(int i, const std::string& s) override {
        // `i` may equal the count, which appends.
        if (i < 0 || i > GetCount()) IndexError(i);
        TPage* p = Create<TPage>(nb_);
        p->SetCaption(s);
        // SetParent makes the notebook's Dispatch push the page at the end of pages_, and Move
        // then carries it to `i`; e.g. with 3 pages, Insert(1, "x") lands at 3 and moves to 1.
        p->SetParent(nb_);  // appended
        Move(GetCount() - 1, i);
    }
    // Freeing the page removes it from its parent, and the notebook's Dispatch then erases it from
    // pages_ and repairs pageIndex_.
    void Delete(int i) override { nb_->Page(i)->Free(); }
    void Clear() override {
        while (GetCount() > 0) Delete(GetCount() - 1);
    }
    // Remembers the shown page before reordering so pageIndex_ can follow it; e.g. A,B,C with B
    // shown, Move(0,2) gives B,C,A and pageIndex_ becomes 0. Visibility is not touched.
    void Move(int cur, int to) override {
        if (cur == to) return;
        TPage* active = nb_->pageIndex_ >= 0 ? nb_->Page(nb_->pageIndex_) : nullptr;
        TPage* p = nb_->Page(cur);
        if (to < 0 || to >= GetCount()) IndexError(to);
        // The count is unchanged by erase-then-insert, so `to` indexes the final order.
        nb_->pages_.erase(nb_->pages_.begin() + cur);
        nb_->pages_.insert(nb_->pages_.begin() + to, p);
        if (active)
            nb_->pageIndex_ =
                int(std::find(nb_->pages_.begin(), nb_->pages_.end(), active) - nb_->pages_.begin());
    }

private:
    TNotebook* nb_ = nullptr;
};
DBV_IMPLEMENT_CLASS(TNotebookPages)

// ---- TNotebook ----
DBV_PUBLISHED(TNotebook) {
    // ActivePage and Pages are not stored: the pages are written as children, and the shown page
    // is written as PageIndex.
    b.String("ActivePage", &TNotebook::GetActivePage, &TNotebook::SetActivePage).NeverStored();
    b.Int("PageIndex", &TNotebook::GetPageIndex, &TNotebook::SetPageIndex, 0);
    b.Object("Pages", &TNotebook::GetPages, &TNotebook::SetPages).NeverStored();
    b.Event("OnPageChanged", "TNotifyEvent", &TNotebook::OnPageChanged);
    b.Publish({"Align", "Anchors", "Color", "Constraints", "Ctl3D", "DragCursor", "DragMode",
               "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ShowHint", "TabOrder", "TabStop", "Visible", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit",
               "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

// A new notebook is 150×150 with one page, "Default"; pageIndex_ starts at 0, so that page shows.
// The first page read from a form file replaces it.
TNotebook::TNotebook(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csClickEvents, csDoubleClicks});
    UpdateBoundsRect(Rect(0, 0, 150, 150));
    pageNames_ = Create<TNotebookPages>(this);
    pageNames_->Add("Default");
}

TNotebook::~TNotebook() {
    // The pages go with the controls; the list of names only looks at them.
    pageNames_->Free();
}

TPage* TNotebook::Page(int Index) const {
    if (Index < 0 || Index >= int(pages_.size())) IndexError(Index);
    return pages_[size_t(Index)];
}

// Passes every page in order, whatever its owner, so the form file keeps the page order.
void TNotebook::GetChildren(const TGetChildProc& Proc, TComponent*) {
    for (TPage* p : pages_) Proc(p);
}

// WParam carries the control and LParam is nonzero when the control is added, zero when it is
// removed; controls that are not pages fall through to the base.
void TNotebook::Dispatch(TMessage& M) {
    if (M.Msg == CM_CONTROLLISTCHANGE) {
        auto* page = dynamic_cast<TPage*>(reinterpret_cast<TControl*>(M.WParam));
        if (page && M.LParam) {
            // The first page read from a form file replaces the pages a new notebook has.
            if (IsLoading() && !readingPages_) {
                // readingPages_ makes the clearing happen only once per load, on the first page
                // read; Loaded resets it.
                readingPages_ = true;
                // Iterates a copy because each Free sends a remove message that erases from
                // pages_.
                for (TPage* p : std::vector<TPage*>(pages_))
                    if (p->Owner() == this) p->Free();
            }
            // A page read from a form file belongs to the notebook, as the pages it makes do.
            if (IsLoading() && page->Owner() != this && page->GetName().empty()) {
                if (page->Owner()) page->Owner()->RemoveComponent(page);
                InsertComponent(page);
            }
            // The check keeps each page in the list once.
            if (std::find(pages_.begin(), pages_.end(), page) == pages_.end()) pages_.push_back(page);
            page->SetAlign(alClient);
            int idx = int(pages_.size()) - 1;
            // A pageIndex_ of -1, left when the last page went, adopts the new page; while loading
            // nothing shows until Loaded.
            if (pageIndex_ < 0 && !IsLoading()) pageIndex_ = idx;
            // E.g. with pageIndex_ 0, a third page arriving at index 2 stays hidden.
            page->SetVisible(idx == pageIndex_ && !IsLoading());
        } else if (page) {
            auto it = std::find(pages_.begin(), pages_.end(), page);
            if (it != pages_.end()) {
                int idx = int(it - pages_.begin());
                pages_.erase(it);
                if (!IsDestroying() && !IsLoading()) {
                    // Keeps the same page shown where possible: A,B,C showing C (2), removing A
                    // gives 1, still C. Removing C itself gives 2 ≥ size 2, so 1, which is B.
                    // Removing shown B at 1 keeps 1, now C.
                    if (idx < pageIndex_ || pageIndex_ >= int(pages_.size())) --pageIndex_;
                    // -1 remains only when no pages are left.
                    if (pageIndex_ < 0 && !pages_.empty()) pageIndex_ = 0;
                    ShowPage(pageIndex_);
                }
            }
        }
    }
    TCustomControl::Dispatch(M);
}

// PageIndex from the file may be out of range; it falls back to 0, or to -1 when there are no
// pages.
void TNotebook::Loaded() {
    TCustomControl::Loaded();
    readingPages_ = false;
    if (pageIndex_ < 0 || pageIndex_ >= int(pages_.size())) pageIndex_ = pages_.empty() ? -1 : 0;
    ShowPage(pageIndex_);
}

// An index out of range hides every page, leaving the notebook's own fill from Paint.
void TNotebook::ShowPage(int index) {
    TPage* show = index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
    if (show) {
        show->BringToFront();
        show->SetVisible(true);
    }
    for (TPage* p : pages_)
        if (p != show) p->SetVisible(false);
}

void TNotebook::SetPageIndex(int v) {
    // While loading the value is only stored; Loaded validates it and shows the page.
    if (IsLoading()) {
        pageIndex_ = v;
        return;
    }
    if (v < 0 || v >= int(pages_.size()) || v == pageIndex_) return;
    TPage* old = pageIndex_ >= 0 && pageIndex_ < int(pages_.size()) ? pages_[size_t(pageIndex_)] : nullptr;
    TPage* next = pages_[size_t(v)];
    // The new page is shown before the focus moves and the old page hides, so MoveFocusOff can
    // focus a control on a visible page.
    next->BringToFront();
    next->SetVisible(true);
    MoveFocusOff(old, next, this);
    if (old) old->SetVisible(false);
    pageIndex_ = v;
    PageChanged();
}

// Empty string when no page is shown.
std::string TNotebook::GetActivePage() const {
    return pageIndex_ >= 0 && pageIndex_ < int(pages_.size()) ? pages_[size_t(pageIndex_)]->GetCaption()
                                                              : std::string();
}

void TNotebook::SetActivePage(const std::string& v) {
    // IndexOf matches captions, so with duplicate captions the first page wins; no match changes
    // nothing.
    int i = pageNames_->IndexOf(v);
    if (i >= 0) SetPageIndex(i);
}

void TNotebook::PageChanged() {
    if (OnPageChanged) OnPageChanged(this);
}

void TNotebook::Paint() {
    // Without pages the notebook shows its colour (a page covers it otherwise).
    TCanvas* c = GetCanvas();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(GetClientRect());
}

// ---- TTabSheet ----
DBV_PUBLISHED(TTabSheet) {
    // PageIndex is not stored: a sheet's place comes from the order the children are written.
    b.Int("PageIndex", &TTabSheet::GetPageIndex, &TTabSheet::SetPageIndex, 0).NeverStored();
    b.Bool("TabVisible", &TTabSheet::GetTabVisible, &TTabSheet::SetTabVisible, true);
    b.Publish({"Caption", "Color", "Enabled", "Font", "ParentColor", "ParentFont",
               "ParentShowHint", "PopupMenu", "ShowHint", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnStartDrag"});
    // The page control places its sheets.
    b.Hide({"Left", "Top", "Width", "Height"});
}

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csAcceptsControls, csCaptureMouse, csClickEvents, csDoubleClicks});
    SetAlign(alClient);
    SetVisible(false);
}

TTabSheet::~TTabSheet() {}

// Null when the parent is not a page control.
TPageControl* TTabSheet::GetPageControl() const { return dynamic_cast<TPageControl*>(GetParent()); }

// Parenting to the page control makes its Dispatch add the sheet to pages_.
void TTabSheet::SetPageControl(TPageControl* v) { SetParent(v); }

int TTabSheet::GetPageIndex() const {
    TPageControl* pc = GetPageControl();
    return pc ? pc->IndexOfPage(this) : -1;
}

void TTabSheet::SetPageIndex(int v) {
    TPageControl* pc = GetPageControl();
    if (!pc) return;
    int cur = pc->IndexOfPage(this);
    // Clamps into range (with 3 sheets, 7 becomes 2 and -1 becomes 0), then removes and reinserts
    // the sheet so the sheets between shift by one.
    v = std::clamp(v, 0, pc->PageCount() - 1);
    if (cur < 0 || cur == v) return;
    pc->pages_.erase(pc->pages_.begin() + cur);
    pc->pages_.insert(pc->pages_.begin() + v, this);
    pc->TabsChanged();
}

int TTabSheet::GetTabIndex() const {
    TPageControl* pc = GetPageControl();
    // Counts only visible tabs before this one; e.g. A visible, B hidden, C gives C the index 1.
    if (!pc || !tabVisible_) return -1;
    int n = 0;
    for (TTabSheet* p : pc->pages_) {
        if (p == this) return n;
        if (p->tabVisible_) ++n;
    }
    return -1;
}

void TTabSheet::SetTabVisible(bool v) {
    if (tabVisible_ == v) return;
    tabVisible_ = v;
    TPageControl* pc = GetPageControl();
    if (!pc) return;
    // The sheet of a tab taken away gives way to the next one that has a tab.
    if (!v && pc->GetActivePage() == this && !IsLoading() && !pc->IsLoading())
        pc->ChangeActivePage(pc->FindNextPage(this, true, true));
    pc->TabsChanged();
}

void TTabSheet::CMTextChanged(TMessage& M) {
    TCustomControl::CMTextChanged(M);
    // A new caption changes the tab's width, so the row is laid out again.
    if (TPageControl* pc = GetPageControl()) pc->TabsChanged();
}

void TTabSheet::Paint() {}

// ---- TPageControl ----
DBV_PUBLISHED(TPageControl) {
    // Stored as a component reference; Loaded resolves it after all sheets exist.
    b.Component("ActivePage", &TPageControl::GetActivePage, &TPageControl::SetActivePage);
    b.Int("TabHeight", &TPageControl::GetTabHeight, &TPageControl::SetTabHeight, 0);
    b.Int("TabWidth", &TPageControl::GetTabWidth, &TPageControl::SetTabWidth, 0);
    b.Bool("TabStop", &TPageControl::GetTabStop, &TPageControl::SetTabStop, true);
    b.Event("OnChange", "TNotifyEvent", &TPageControl::OnChange);
    b.Event("OnChanging", "TTabChangingEvent", &TPageControl::OnChanging);
    b.Publish({"Align", "Anchors", "Constraints", "Ctl3D", "DragCursor", "DragMode", "Enabled",
               "Font", "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint",
               "TabOrder", "Visible", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter",
               "OnExit", "OnStartDrag"});
}

namespace {
constexpr int kTabPad = 6;     // space either side of a tab's caption
constexpr int kTabLeft = 2;    // where the first tab starts
constexpr int kTabRise = 2;    // how far the active tab stands above the others
constexpr int kInset = 4;      // the frame round the sheets
constexpr int kArrow = 16;     // the tab row's scroll arrows
}  // namespace

// Default size 289×193; csOpaque because Paint fills the whole client area.
TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csDoubleClicks, csOpaque, csCaptureMouse, csClickEvents});
    UpdateBoundsRect(Rect(0, 0, 289, 193));
    SetColor(clBtnFace);
    SetTabStop(true);
}

TTabSheet* TPageControl::Pages(int Index) const {
    if (Index < 0 || Index >= int(pages_.size())) IndexError(Index);
    return pages_[size_t(Index)];
}

// -1 for null or for a sheet of another control.
int TPageControl::IndexOfPage(const TTabSheet* p) const {
    auto it = std::find(pages_.begin(), pages_.end(), p);
    return it == pages_.end() ? -1 : int(it - pages_.begin());
}

void TPageControl::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
    // Sheets go first so the file order is the page order; only components owned by Root are
    // written.
    for (TTabSheet* p : pages_)
        if (p->Owner() == Root) Proc(p);
    // Anything else placed on the control directly.
    for (TControl* c : ControlList())
        if (!dynamic_cast<TTabSheet*>(c) && c->Owner() == Root) Proc(c);
}

void TPageControl::Dispatch(TMessage& M) {
    if (M.Msg == CM_CONTROLLISTCHANGE) {
        if (auto* page = dynamic_cast<TTabSheet*>(reinterpret_cast<TControl*>(M.WParam))) {
            if (M.LParam) {
                // The check keeps each sheet in the list once.
                if (IndexOfPage(page) < 0) pages_.push_back(page);
                page->SetAlign(alClient);
                // A new sheet arrives hidden unless it is already the active one.
                page->SetVisible(page == activePage_);
                // The first sheet added outside loading becomes active.
                if (!activePage_ && !IsLoading() && !page->IsLoading()) ChangeActivePage(page);
            } else {
                int idx = IndexOfPage(page);
                if (idx >= 0) pages_.erase(pages_.begin() + idx);
                if (page == activePage_) {
                    // Cleared first so ChangeActivePage sees no old sheet and neither hides nor
                    // refocuses the one going away.
                    activePage_ = nullptr;
                    if (!IsDestroying() && !pages_.empty()) {
                        // Takes the sheet now at the removed index, or the last one; e.g. A,B,C
                        // with B removed gives C, and with C removed gives B.
                        TTabSheet* next = pages_[size_t(std::min(idx, int(pages_.size()) - 1))];
                        ChangeActivePage(next);
                    }
                }
            }
            TabsChanged();
        }
    }
    TCustomControl::Dispatch(M);
}

void TPageControl::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomControl::Notification(AComponent, Operation);
    // Drops the reference when the active sheet is removed as a component.
    if (Operation == opRemove && AComponent == activePage_) activePage_ = nullptr;
}

void TPageControl::Loaded() {
    TCustomControl::Loaded();
    // activePage_ was only recorded during loading; clearing it makes ChangeActivePage treat the
    // sheet as a real change and show it.
    TTabSheet* page = activePage_;
    activePage_ = nullptr;
    // With no valid stored sheet, FindNextPage from null forward yields the first sheet with a
    // visible tab.
    if (!page || IndexOfPage(page) < 0) page = FindNextPage(nullptr, true, true);
    ChangeActivePage(page);
}

void TPageControl::SetActivePage(TTabSheet* v) {
    // A sheet of another control is ignored; null is accepted and leaves no sheet active.
    if (v && v->GetPageControl() != this) return;
    if (IsLoading()) {
        activePage_ = v;
        return;
    }
    ChangeActivePage(v);
}

int TPageControl::GetActivePageIndex() const { return activePage_ ? IndexOfPage(activePage_) : -1; }

void TPageControl::SetActivePageIndex(int v) {
    // An out-of-range index sets null, which hides the current sheet.
    SetActivePage(v >= 0 && v < int(pages_.size()) ? pages_[size_t(v)] : nullptr);
}

void TPageControl::ChangeActivePage(TTabSheet* Page) {
    if (Page == activePage_) {
        // Choosing the current sheet only makes sure it is visible.
        if (Page && !Page->GetVisible()) Page->SetVisible(true);
        return;
    }
    TTabSheet* old = activePage_;
    // Shows first, moves the focus, then hides the old sheet, so the focus never sits on a hidden
    // sheet.
    if (Page) {
        Page->BringToFront();
        Page->SetVisible(true);
    }
    MoveFocusOff(old, Page, this);
    if (old) old->SetVisible(false);
    activePage_ = Page;
    ScrollActiveIntoView();
    TabsChanged();
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const {
    int n = int(pages_.size());
    if (!n) return nullptr;
    int start = IndexOfPage(CurPage);
    // Null or a foreign CurPage starts just outside the ends: forward begins at 0, backward at
    // n-1.
    if (start < 0) start = GoForward ? n - 1 : 0;
    int i = start;
    for (int k = 0; k < n; ++k) {
        // Wraps round; e.g. 4 sheets from index 1 backward tries 0, then 3, then 2.
        i = GoForward ? (i + 1) % n : (i + n - 1) % n;
        TTabSheet* p = pages_[size_t(i)];
        // Returns null only when no sheet qualifies; a lone visible CurPage is returned itself on
        // the last step.
        if (!CheckTabVisible || p->GetTabVisible()) return p;
    }
    return nullptr;
}

void TPageControl::SelectNextPage(bool GoForward) {
    TTabSheet* p = FindNextPage(activePage_, GoForward, true);
    // Nothing happens when the only visible tab is the active one.
    if (p && p != activePage_) UserSelect(p);
}

bool TPageControl::CanChange() {
    bool allow = true;
    // The handler may clear `allow` to refuse the change.
    if (OnChanging) OnChanging(this, allow);
    return allow;
}

void TPageControl::Change() {
    if (OnChange) OnChange(this);
}

void TPageControl::UserSelect(TTabSheet* Page) {
    // Sheets without a tab cannot be chosen this way.
    if (!Page || Page == activePage_ || !Page->GetTabVisible()) return;
    if (!CanChange()) return;
    ChangeActivePage(Page);
    Change();
}

void TPageControl::SetTabHeight(int v) {
    // Negative values become 0, which means automatic sizing.
    v = std::max(0, v);
    if (tabHeight_ == v) return;
    tabHeight_ = v;
    TabsChanged();
}

void TPageControl::SetTabWidth(int v) {
    v = std::max(0, v);
    if (tabWidth_ == v) return;
    tabWidth_ = v;
    TabsChanged();
}

void TPageControl::TabsChanged() {
    // Ignored during destruction. Realign re-runs AdjustClientRect so sheets follow DisplayRect.
    if (IsDestroying()) return;
    ScrollActiveIntoView();
    Realign();
    Invalidate();
}

int TPageControl::RowHeight() const {
    if (tabHeight_ > 0) return tabHeight_;
    TCanvas* c = const_cast<TPageControl*>(this)->GetCanvas();
    c->SetFont(GetFont());
    // "Wg" takes the font's full ascent and descent; e.g. a text height of 13 gives a row of 19.
    return c->TextHeight("Wg") + 6;
}

TPageControl::TTabLayout TPageControl::Layout() const {
    TTabLayout l;
    TCanvas* c = const_cast<TPageControl*>(this)->GetCanvas();
    c->SetFont(GetFont());
    int h = RowHeight();
    int clientW = GetClientWidth();
    std::vector<int> widths;
    int total = 0;
    for (const TTabSheet* p : pages_)
        if (p->GetTabVisible()) {
            l.tabs.push_back(p);
            // Either the fixed TabWidth or the caption plus kTabPad on both sides.
            widths.push_back(tabWidth_ > 0 ? tabWidth_ : c->TextWidth(p->GetCaption()) + 2 * kTabPad);
            total += widths.back();
        }
    int limit = clientW - kTabRise;
    // Tabs wider than the control: a pair of arrows at the row's right end scrolls them.
    l.arrows = total > limit - kTabLeft;
    if (l.arrows) {
        // The arrows take 32 pixels off the room for tabs and sit bottom-aligned in the tab row.
        limit = clientW - 2 * kArrow - kTabRise;
        int top = kTabRise + h - kArrow - 1;
        l.left = Bounds(clientW - 2 * kArrow, top, kArrow, kArrow);
        l.right = Bounds(clientW - kArrow, top, kArrow, kArrow);
    }
    // Keeps the stored scroll position within the visible tabs.
    l.first = l.arrows ? std::clamp(firstTab_, 0, std::max(0, int(l.tabs.size()) - 1)) : 0;
    l.rects.assign(l.tabs.size(), TRect{});
    int x = kTabLeft;
    for (int i = l.first; i < int(l.tabs.size()); ++i) {
        // The first tab shown is always placed even when too wide; the first one that does not fit
        // ends the row and sets `more`. Unplaced tabs keep empty rects.
        if (x + widths[size_t(i)] > limit && i > l.first) {
            l.more = true;
            break;
        }
        l.rects[size_t(i)] = Rect(x, kTabRise, x + widths[size_t(i)], kTabRise + h);
        x += widths[size_t(i)];
    }
    return l;
}

void TPageControl::ScrollActiveIntoView() {
    TTabLayout l = Layout();
    // `act` equals the tab count when the active sheet is null or has no visible tab.
    int act = int(std::find(l.tabs.begin(), l.tabs.end(), activePage_) - l.tabs.begin());
    if (act >= int(l.tabs.size()) || !l.arrows) {
        firstTab_ = l.arrows ? firstTab_ : 0;
        return;
    }
    // Scrolls back directly, then forward one tab at a time, recomputing Layout, until the active
    // tab gets a rect; the loop ends since the tab at `first` is always placed.
    if (act < firstTab_) firstTab_ = act;
    while (firstTab_ < act && IsRectEmpty(Layout().rects[size_t(act)])) ++firstTab_;
}

TRect TPageControl::TabRect(const TTabSheet* Page) const {
    // Empty for a hidden tab, a foreign sheet, or a tab scrolled out of the row.
    if (!Page || !Page->GetTabVisible() || IndexOfPage(Page) < 0) return {};
    TTabLayout l = Layout();
    for (size_t i = 0; i < l.tabs.size(); ++i)
        if (l.tabs[i] == Page) return l.rects[i];
    return {};
}

TTabSheet* TPageControl::PageAtPos(TPoint p) const {
    // The active tab stands in front of its neighbours.
    if (activePage_) {
        TRect r = TabRect(activePage_);
        // Matches the larger rect drawTab paints for the active tab, which overlaps its
        // neighbours.
        InflateRect(r, kTabRise, kTabRise);
        if (PtInRect(r, p)) return activePage_;
    }
    for (TTabSheet* s : pages_)
        if (PtInRect(TabRect(s), p)) return s;
    return nullptr;
}

TRect TPageControl::DisplayRect() const {
    TRect r = GetClientRect();
    r.Top += kTabRise + RowHeight();
    InflateRect(r, -kInset, -kInset);
    // A control too small collapses the rect to zero size instead of inverting it.
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    if (r.Right < r.Left) r.Right = r.Left;
    return r;
}

void TPageControl::AdjustClientRect(TRect& R) {
    TCustomControl::AdjustClientRect(R);
    // Replaces the base result; alClient sheets therefore fill DisplayRect.
    R = DisplayRect();
}

void TPageControl::Paint() {
    TCanvas* c = GetCanvas();
    TRect cl = GetClientRect();
    int top = kTabRise + RowHeight();
    c->GetBrush()->SetStyle(bsSolid);
    // The strip above the frame takes the parent's colour so the gaps between tabs blend in.
    c->GetBrush()->SetColor(GetParent() ? GetParent()->GetColor() : GetColor());
    c->FillRect(Rect(cl.Left, cl.Top, cl.Right, top));
    // The frame round the sheets: raised, the sheet colour inside.
    TRect frame = Rect(cl.Left, top, cl.Right, cl.Bottom);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(frame);
    TRect fr = frame;
    c->DrawEdge(fr, EDGE_RAISED, BF_RECT | BF_SOFT);
    c->SetFont(GetFont());

    auto drawTab = [&](TTabSheet* p, bool active) {
        TRect r = TabRect(p);
        if (IsRectEmpty(r)) return;
        // The active tab grows by kTabRise on the left, right and top, joining the sheet below.
        if (active) {
            r.Left -= kTabRise;
            r.Right += kTabRise;
            r.Top -= kTabRise;
            r.Bottom += 1;  // covers the frame's top line
        }
        c->GetBrush()->SetColor(GetColor());
        // Inset by one pixel so the fill stays inside the outline drawn next.
        c->FillRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom));
        c->GetPen()->SetStyle(psSolid);
        c->GetPen()->SetWidth(1);
        // Left and top in the highlight with clipped corners; the right side in shadows.
        c->GetPen()->SetColor(clBtnHighlight);
        c->MoveTo(r.Left, r.Bottom - 1);
        c->LineTo(r.Left, r.Top + 2);
        c->LineTo(r.Left + 2, r.Top);
        c->LineTo(r.Right - 2, r.Top);
        c->GetPen()->SetColor(cl3DDkShadow);
        c->MoveTo(r.Right - 2, r.Top + 1);
        c->LineTo(r.Right - 1, r.Top + 2);
        c->LineTo(r.Right - 1, r.Bottom);
        c->GetPen()->SetColor(clBtnShadow);
        c->MoveTo(r.Right - 2, r.Top + 2);
        c->LineTo(r.Right - 2, r.Bottom);
        TRect t = r;
        if (active) OffsetRect(t, 0, -1);
        c->GetBrush()->SetStyle(bsClear);
        uint32_t flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        // Disabled captions are embossed: highlight offset by (1,1), then the shadow colour on
        // top.
        if (!GetEnabled() || !p->GetEnabled()) {
            TRect h = t;
            OffsetRect(h, 1, 1);
            c->GetFont()->SetColor(clBtnHighlight);
            c->DrawText(p->GetCaption(), h, flags);
            c->GetFont()->SetColor(clBtnShadow);
        } else {
            c->GetFont()->SetColor(GetFont()->GetColor());
        }
        c->DrawText(p->GetCaption(), t, flags);
        c->GetBrush()->SetStyle(bsSolid);
        if (active && Focused()) {
            TRect calc = t;
            // DT_CALCRECT only measures the caption; the focus rectangle is centred on `t` with 2
            // pixels to each side and 1 above and below; e.g. t 10..60 with text width 30 gives
            // 18..52.
            c->DrawText(p->GetCaption(), calc, flags | DT_CALCRECT);
            int tw = calc.Width(), th = calc.Height();
            int cx = (t.Left + t.Right) / 2, cy = (t.Top + t.Bottom) / 2;
            TRect f = Rect(cx - tw / 2 - 2, cy - th / 2 - 1, cx - tw / 2 + tw + 2, cy - th / 2 + th + 1);
            c->GetBrush()->SetColor(GetColor());
            c->DrawFocusRect(f);
        }
    };
    // The active tab is drawn last so it covers its neighbours.
    for (TTabSheet* p : pages_)
        if (p != activePage_) drawTab(p, false);
    if (activePage_) drawTab(activePage_, true);
    TTabLayout l = Layout();
    if (l.arrows) {
        c->GetBrush()->SetColor(GetParent() ? GetParent()->GetColor() : GetColor());
        // Clears from kTabRise left of the left arrow, hiding any tab end underneath.
        c->FillRect(Rect(l.left.Left - kTabRise, 0, l.right.Right, top));
        bool on = GetEnabled();
        // The left arrow is inactive at the first tab, and the right one when nothing follows.
        c->DrawFrameControl(l.left, DFC_SCROLL, DFCS_SCROLLLEFT | (on && l.first > 0 ? 0 : DFCS_INACTIVE));
        c->DrawFrameControl(l.right, DFC_SCROLL, DFCS_SCROLLRIGHT | (on && l.more ? 0 : DFCS_INACTIVE));
    }
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    // Only the left button computes a layout; other buttons get an empty one, so the arrows ignore
    // them.
    TTabLayout l = Button == mbLeft ? Layout() : TTabLayout{};
    if (l.arrows && (PtInRect(l.left, {X, Y}) || PtInRect(l.right, {X, Y}))) {
        // The arrows scroll the row; the chosen sheet stays.
        if (PtInRect(l.left, {X, Y}) && l.first > 0) firstTab_ = l.first - 1;
        if (PtInRect(l.right, {X, Y}) && l.more) firstTab_ = l.first + 1;
        Invalidate();
    } else if (Button == mbLeft) {
        if (TTabSheet* p = PageAtPos({X, Y})) {
            // The control takes the focus before the change, so MoveFocusOff finds the focus
            // outside the sheet and leaves it on the control.
            if (CanFocus() && !Focused()) SetFocus();
            UserSelect(p);
        }
    }
    // The base handler always runs.
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPageControl::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    // Any modifier leaves the key to other handling.
    if (!Shift.Empty()) return;
    TTabSheet* next = nullptr;
    switch (Key) {
        case VK_LEFT:
        case VK_UP:
            // Steps to the nearest sheet with a visible tab without wrapping; with no active sheet
            // (-1), left finds nothing and right starts at 0.
            for (int i = GetActivePageIndex() - 1; i >= 0 && !next; --i)
                if (pages_[size_t(i)]->GetTabVisible()) next = pages_[size_t(i)];
            break;
        case VK_RIGHT:
        case VK_DOWN:
            for (int i = GetActivePageIndex() + 1; i < int(pages_.size()) && !next; ++i)
                if (pages_[size_t(i)]->GetTabVisible()) next = pages_[size_t(i)];
            break;
        default: return;
    }
    // The arrow key is consumed even at either end of the row.
    Key = 0;
    if (next) UserSelect(next);
}

// Asks for arrow keys so they reach KeyDown instead of moving between controls.
void TPageControl::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS; }

void TPageControl::CMDialogKey(TMessage& M) {
    TWMKey key(M);
    TWinControl* focused = FindFocusedControl();
    // GetKeyState is negative while a key is held: Ctrl+Tab steps forward, Ctrl+Shift+Tab
    // backward, only when the focus is on or inside the control.
    if (key.CharCode() == VK_TAB && GetKeyState(VK_CONTROL) < 0 && focused &&
        (focused == this || ContainsControl(focused))) {
        SelectNextPage(GetKeyState(VK_SHIFT) >= 0);
        // A result of 1 marks the key as handled.
        M.Result = 1;
        return;
    }
    TCustomControl::CMDialogKey(M);
}

void TPageControl::DoEnter() {
    // Repaints to draw or remove the focus rectangle on the active tab.
    Invalidate();
    TCustomControl::DoEnter();
}

void TPageControl::DoExit() {
    Invalidate();
    TCustomControl::DoExit();
}

void TPageControl::CMFontChanged(TMessage& M) {
    TCustomControl::CMFontChanged(M);
    // The font sets the row height and tab widths, so the row is laid out again.
    TabsChanged();
}

}  // namespace vcl
