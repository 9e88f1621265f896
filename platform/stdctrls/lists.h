// Lists and choices: the list box (TCustomListBox, TListBox) and the combo box
// (TCustomComboBox, TComboBox) with its drop-down list, a real pop-up window.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "classes/lists.h"
#include "controls/controls.h"

namespace vcl {

class TCustomEdit;

DBV_ENUM(TListBoxStyle, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable);
DBV_ENUM(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed,
         csOwnerDrawVariable);
DBV_ENUM(TOwnerDrawStateItem, odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault,
         odComboBoxEdit);
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;

// Owner drawing: Rect is in the control's client coordinates and its Canvas is prepared (the
// selection colours set, the font the control's).
using TDrawItemEvent =
    std::function<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, int Index, int& Height)>;

// The items of a list control: strings with objects, a selection mark and a measured height
// per item. Every change is reported to the control that shows them.
class TControlItems : public TStrings {
    DBV_CLASS(TControlItems, TStrings)
public:
    // What the list control hears about (indexes are those after the change).
    class TListener {
    public:
        virtual ~TListener() = default;
        virtual void ItemInserted(int Index) = 0;
        virtual void ItemDeleted(int Index) = 0;
        // Many items changed at once (sorted, assigned, strings replaced); Cleared when the
        // list was emptied on the way (Clear, Assign, Text), which ends any selection.
        virtual void ItemsReset(bool Cleared) = 0;
    };
    struct TEntry {
        std::string Text;
        TObject* Object = nullptr;
        bool Selected = false;
        int Height = -1;  // owner-draw variable: measured height; -1 not measured
    };

    explicit TControlItems(TListener* listener = nullptr) : listener_(listener) {}

    int GetCount() const override { return int(entries_.size()); }
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    void Insert(int Index, const std::string& S) override;
    void InsertObject(int Index, const std::string& S, TObject* AObject) override;
    void Delete(int Index) override;
    void Clear() override;
    // A sorted list puts a new or inserted item where it belongs (case ignored, after equal
    // ones), and moves an item whose text is replaced.
    int Add(const std::string& S) override;
    int AddObject(const std::string& S, TObject* AObject) override;

    bool GetSorted() const { return sorted_; }
    // Sorting keeps each item's object and selection; Index follows its item.
    void SetSorted(bool v, int* Index = nullptr);
    std::vector<TEntry>& Entries() { return entries_; }
    const std::vector<TEntry>& Entries() const { return entries_; }

protected:
    void AddLines(const TLines& Lines) override;
    void SetUpdateState(bool Updating) override;

private:
    void CheckIndex(int Index) const;
    int SortedPos(const std::string& S) const;
    void Reset();
    TListener* listener_;
    std::vector<TEntry> entries_;
    bool sorted_ = false;
    bool pendingReset_ = false, cleared_ = false;
};

// ---------------------------------------------------------------------------------------------
// A list of text rows: one selected row, or any number with MultiSelect (ExtendedSelect adds
// Shift and Ctrl clicks and keys); a vertical scroll bar when the rows do not fit; a typed
// letter jumps to the next row starting with it. OnClick follows a selection the user makes,
// never one set from code.
class TCustomListBox : public TCustomControl, public TControlItems::TListener {
    DBV_CLASS(TCustomListBox, TCustomControl)
public:
    explicit TCustomListBox(TComponent* AOwner);
    ~TCustomListBox() override;

    TStrings* GetItems() const { return items_; }
    void SetItems(TStrings* v) { items_->Assign(v); }
    // With MultiSelect, the row with the focus rectangle (setting it leaves the selection
    // alone); otherwise the selected row (-1 none).
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int v);
    void Loaded() override;
    bool GetSelected(int Index) const;
    void SetSelected(int Index, bool v);
    int GetSelCount() const;
    void ClearSelection();
    void SelectAll();
    int GetTopIndex() const { return topIndex_; }
    void SetTopIndex(int v);
    bool GetSorted() const { return items_->GetSorted(); }
    void SetSorted(bool v);
    bool GetMultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool v);
    bool GetExtendedSelect() const { return extendedSelect_; }
    void SetExtendedSelect(bool v) { extendedSelect_ = v; }
    TListBoxStyle GetStyle() const { return style_; }
    void SetStyle(TListBoxStyle v);
    // The row height: from the font for lbStandard, as set for owner drawing (default 16).
    int GetItemHeight() const;
    void SetItemHeight(int v);
    bool IsItemHeightStored() const { return style_ != lbStandard; }
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    // Also used for the rows' background.
    void Clear() { items_->Clear(); }
    // The row at a client point; with Existing false a point below the last row gives Count.
    int ItemAtPos(TPoint Pos, bool Existing) const;
    // The rectangle of a row in client coordinates (rows scrolled off lie outside the client).
    TRect ItemRect(int Index) const;
    // Rows that fit whole in the client area from TopIndex.
    int VisibleRows() const;

    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

    void ItemInserted(int Index) override;
    void ItemDeleted(int Index) override;
    void ItemsReset(bool Cleared) override;

protected:
    // Owner drawing: runs OnDrawItem, or draws the text when none is assigned.
    virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);
    virtual void MeasureItem(int Index, int& Height);
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowHandle(const TCreateParams& Params) override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void DoEnter() override;
    void DoExit() override;
    void WMLButtonDblClk(TMessage& M) override;
    void WMGetDlgCode(TMessage& M) override;
    void WMVScroll(TMessage& M) override;
    void WMSize(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;
    void CMCtl3DChanged(TMessage& M) override;

private:
    int RowHeight(int Index) const;
    // The top index that shows the last row at the bottom.
    int MaxTopIndex() const;
    void MakeVisible(int Index);
    void UpdateScrollBar();
    // A selection move by the user: the focus row goes to Index; Extend selects the range
    // from the anchor, Toggle flips the row (MultiSelect). Runs Click when something changed.
    void UserSelect(int Index, bool Extend, bool Toggle, bool KeepOthers);

    TControlItems* items_;
    int itemIndex_ = -1, topIndex_ = 0, anchor_ = -1;
    int loadedIndex_ = -1;  // ItemIndex read from a form file before the items
    bool multiSelect_ = false, extendedSelect_ = true;
    TListBoxStyle style_ = lbStandard;
    int itemHeight_ = 16;
    mutable int fontHeight_ = -1;  // the font's line height; -1 until measured
    TBorderStyle borderStyle_ = bsSingle;
};

class TListBox : public TCustomListBox {
    DBV_CLASS(TListBox, TCustomListBox)
public:
    explicit TListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}
};

// ---------------------------------------------------------------------------------------------
class TComboDropList;

// A choice of one item: csDropDownList shows the chosen item and offers the list in a pop-up
// window under it; csDropDown adds an edit for free text; csSimple shows the edit above an
// always visible list. Change (OnChange) runs for a choice or text the user makes, never for
// ItemIndex or Text set from code; a user's pick of an item runs Click (OnClick) then Change.
class TCustomComboBox : public TCustomControl, public TControlItems::TListener {
    DBV_CLASS(TCustomComboBox, TCustomControl)
public:
    explicit TCustomComboBox(TComponent* AOwner);
    ~TCustomComboBox() override;
    void BeforeDestruction() override;

    TStrings* GetItems() const { return items_; }
    void SetItems(TStrings* v) { items_->Assign(v); }
    int GetItemIndex() const { return itemIndex_; }
    // From code: no Change, no Click. Out of range gives -1.
    void SetItemIndex(int v);
    // The edit's text, or the chosen item's for csDropDownList. Setting it selects the item
    // with that text (case ignored); a drop-down list without such an item shows nothing.
    std::string GetText() const;
    void SetText(const std::string& v);
    TComboBoxStyle GetStyle() const { return style_; }
    void SetStyle(TComboBoxStyle v);
    bool GetSorted() const { return items_->GetSorted(); }
    void SetSorted(bool v);
    int GetDropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int v) { dropDownCount_ = v < 1 ? 1 : v; }
    int GetItemHeight() const;
    void SetItemHeight(int v);
    bool IsItemHeightStored() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
    // 0: no limit (the edit styles).
    int GetMaxLength() const { return maxLength_; }
    void SetMaxLength(int v);
    bool GetDroppedDown() const;
    void SetDroppedDown(bool v);
    void Clear();
    // The edit styles hand the focus to their edit.
    void SetFocus() override;
    // The edit of csDropDown and csSimple (null for the list styles).
    TCustomEdit* EditControl() const { return edit_; }
    // The pop-up list while it is open (csSimple: the list under the edit, always).
    TCustomListBox* ListControl() const;
    // The screen rectangle of item Index in the open list (empty when not shown).
    TRect DroppedItemRect(int Index) const;

    TNotifyEvent OnChange;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnCloseUp;
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;

    void ItemInserted(int Index) override;
    void ItemDeleted(int Index) override;
    void ItemsReset(bool Cleared) override;

protected:
    friend class TComboDropList;
    virtual void Change();
    virtual void DropDown();
    virtual void CloseUp();
    virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);
    virtual void MeasureItem(int Index, int& Height);
    void CreateParams(TCreateParams& Params) override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DoEnter() override;
    void DoExit() override;
    void WMGetDlgCode(TMessage& M) override;
    // The wheel scrolls the open list, or steps the choice of a closed one.
    bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
    bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
    void WMSize(TMessage& M) override;
    void WMKillFocus(TMessage& M) override;
    void CMCancelMode(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void Dispatch(TMessage& M) override;

private:
    // The user chose an item (from the list, the keys or the edit's list): Click and Change.
    void UserChoose(int Index);
    bool Wheel(int Step);
    void CloseDrop(bool take);
    void UpdateEdit();
    void LayoutParts();
    TRect ButtonRect() const;
    bool HasEdit() const { return style_ == csDropDown || style_ == csSimple; }
    bool HasButton() const { return style_ != csSimple; }
    int EditHeight() const;

    TControlItems* items_;
    int itemIndex_ = -1;
    TComboBoxStyle style_ = csDropDown;
    int dropDownCount_ = 8, itemHeight_ = 16, maxLength_ = 0;
    mutable int fontHeight_ = -1;
    TCustomEdit* edit_ = nullptr;
    TComboDropList* drop_ = nullptr;   // the pop-up list while open
    TCustomListBox* simpleList_ = nullptr;  // csSimple: the list under the edit
    std::string text_;  // the edit styles: the text, kept when the edit is rebuilt
    bool settingText_ = false;
    bool dropping_ = false;
};

class TComboBox : public TCustomComboBox {
    DBV_CLASS(TComboBox, TCustomComboBox)
public:
    explicit TComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {}
};

// ---- test helpers: what a person does with these controls ----
namespace testing {
// Opens the combo box's list with a click on its arrow (a click in the edit part for
// csSimple is not needed), scrolls item Index into view and clicks it: the user's choice,
// with Click and Change. Raises EInvalidOperation when the combo cannot take input or Index
// is out of range.
void SelectComboItem(TCustomComboBox* combo, int Index);
// The same by the item's text (case ignored).
void SelectComboItem(TCustomComboBox* combo, const std::string& Text);
// Clicks row Index of a list box (scrolled into view with its scroll bar first), with the
// shift state given (Ctrl and Shift for multiple selection).
void ClickListItem(TCustomListBox* list, int Index, TShiftState Shift = {});
}  // namespace testing

}  // namespace vcl
