// Controls of several pages: the notebook (named pages, one shown, no tabs) and the page
// control (a row of tabs above its tab sheets).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "classes/lists.h"
#include "controls/controls.h"

namespace vcl {

class TNotebook;
class TPageControl;

// A page of a notebook: a container filling the notebook; its caption is the page's name.
class TPage : public TCustomControl {
    DBV_CLASS(TPage, TCustomControl)
public:
    explicit TPage(TComponent* AOwner);

protected:
    void Paint() override;
};

// Pages named by Pages (a list of the page names: adding a name adds a page, deleting one
// frees it with its controls). One page shows at a time: PageIndex, or ActivePage by name
// (case ignored; an unknown name changes nothing). Every change of page, from code as well,
// runs OnPageChanged. The pages are written to form files as its children.
class TNotebook : public TCustomControl {
    DBV_CLASS(TNotebook, TCustomControl)
public:
    explicit TNotebook(TComponent* AOwner);
    ~TNotebook() override;

    TStrings* GetPages() const { return pageNames_; }
    void SetPages(TStrings* v) { pageNames_->Assign(v); }
    int GetPageIndex() const { return pageIndex_; }
    // Out of range values are ignored.
    void SetPageIndex(int v);
    std::string GetActivePage() const;
    void SetActivePage(const std::string& v);
    int PageCount() const { return int(pages_.size()); }
    // Raises EListError "List index out of bounds (i)".
    TPage* Page(int Index) const;
    TNotifyEvent OnPageChanged;

    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
    void Dispatch(TMessage& Message) override;
    void Loaded() override;

protected:
    friend class TNotebookPages;
    virtual void PageChanged();
    void Paint() override;

private:
    void ShowPage(int index);
    std::vector<TPage*> pages_;
    TStrings* pageNames_;
    int pageIndex_ = 0;
    bool readingPages_ = false;
};

// A page of a page control. TabVisible false takes its tab away (the page can then not be
// chosen by the user). PageIndex is its place among the control's pages.
class TTabSheet : public TCustomControl {
    DBV_CLASS(TTabSheet, TCustomControl)
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;
    TPageControl* GetPageControl() const;
    void SetPageControl(TPageControl* v);
    int GetPageIndex() const;
    void SetPageIndex(int v);
    bool GetTabVisible() const { return tabVisible_; }
    void SetTabVisible(bool v);
    // The place of its tab among the visible ones (-1 when its tab is hidden).
    int GetTabIndex() const;

protected:
    void CMTextChanged(TMessage& M) override;
    void Paint() override;

private:
    bool tabVisible_ = true;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Tabs in a row along the top, one per tab sheet with TabVisible, and the active sheet below
// them in a raised frame. A row wider than the control gets a pair of arrows at its right end
// that scroll it; choosing a sheet scrolls its tab into view. A click on a tab, Ctrl+Tab and Ctrl+Shift+Tab (with the focus
// anywhere inside the control; they wrap round) and the arrow keys (on the focused control)
// choose a sheet the way a user does: OnChanging may refuse, then the sheet shows and
// OnChange runs. Setting ActivePage from code runs neither. When the focus was on the sheet
// that goes, it moves to the first control of the new one.
class TPageControl : public TCustomControl {
    DBV_CLASS(TPageControl, TCustomControl)
public:
    explicit TPageControl(TComponent* AOwner);

    TTabSheet* GetActivePage() const { return activePage_; }
    void SetActivePage(TTabSheet* v);
    int GetActivePageIndex() const;
    void SetActivePageIndex(int v);
    int PageCount() const { return int(pages_.size()); }
    // Raises EListError "List index out of bounds (i)".
    TTabSheet* Pages(int Index) const;
    int IndexOfPage(const TTabSheet* p) const;
    // The next sheet after (or before) the active one with a visible tab, wrapping round;
    // chosen as the user would choose it.
    void SelectNextPage(bool GoForward);
    // The next sheet from CurPage (null: from the start or the end).
    TTabSheet* FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const;
    // 0 (default) sizes the tabs to their captions and the font.
    int GetTabHeight() const { return tabHeight_; }
    void SetTabHeight(int v);
    int GetTabWidth() const { return tabWidth_; }
    void SetTabWidth(int v);
    // Where the tab of a sheet lies (empty when the tab is hidden) and which sheet's tab is at
    // a client point (null when none).
    TRect TabRect(const TTabSheet* Page) const;
    TTabSheet* PageAtPos(TPoint p) const;
    // The area the sheets fill.
    TRect DisplayRect() const;

    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;

    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
    void Dispatch(TMessage& Message) override;
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

protected:
    friend class TTabSheet;
    virtual bool CanChange();
    virtual void Change();
    void AdjustClientRect(TRect& Rect) override;
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void WMGetDlgCode(TMessage& M) override;
    void CMDialogKey(TMessage& M) override;
    void DoEnter() override;
    void DoExit() override;
    void CMFontChanged(TMessage& M) override;

private:
    // Where the visible tabs lie now: tabs[i] at rects[i] (empty when scrolled out of the
    // row); with arrows, the row scrolls from tab `first`, and `more` tells that tabs follow.
    struct TTabLayout {
        std::vector<const TTabSheet*> tabs;
        std::vector<TRect> rects;
        bool arrows = false, more = false;
        int first = 0;
        TRect left, right;
    };
    TTabLayout Layout() const;
    void ScrollActiveIntoView();
    // Shows Page and hides the others, moving the focus off a sheet that goes.
    void ChangeActivePage(TTabSheet* Page);
    // A choice the user makes: OnChanging, the change, OnChange.
    void UserSelect(TTabSheet* Page);
    void TabsChanged();
    int RowHeight() const;
    std::vector<TTabSheet*> pages_;
    TTabSheet* activePage_ = nullptr;
    int tabHeight_ = 0, tabWidth_ = 0;
    int firstTab_ = 0;  // the first tab of a row that scrolls
};

}  // namespace vcl
