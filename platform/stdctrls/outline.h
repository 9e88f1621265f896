// The outline: a tree of text items addressed by 1-based indexes in display order (a node
// before its children), drawn with tree lines, plus/minus buttons and folder pictures, with
// expanding and collapsing by mouse and keys. Lines gives the tree as text, one line per
// item, indented with one tab per level below the top.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "classes/lists.h"
#include "controls/controls.h"

namespace vcl {

class TCustomOutline;

DBV_DECLARE_EXCEPTION(EOutlineError, Exception);

DBV_ENUM(TOutlineStyle, osText, osPlusMinusText, osPictureText, osPlusMinusPictureText,
         osTreeText, osTreePictureText);
DBV_ENUM(TOutlineOption, ooDrawTreeRoot, ooDrawFocusRect, ooStretchBitmaps);
using TOutlineOptions = TSet<TOutlineOption>;

// Sender and the 1-based index of the item expanded or collapsed.
using TOutlineEvent = std::function<void(TObject* Sender, int Index)>;

// One item. Child indexes and navigation results are 1-based outline indexes; 0 means none.
class TOutlineNode : public TPersistent {
    DBV_CLASS(TOutlineNode, TPersistent)
public:
    TOutlineNode() = default;
    ~TOutlineNode() override;

    const std::string& GetText() const { return text_; }
    void SetText(const std::string& v);
    void* GetData() const { return data_; }
    void SetData(void* v) { data_ = v; }
    // 1 for a top item.
    int GetLevel() const;
    int GetIndex() const { return index_; }
    TOutlineNode* GetParent() const { return parent_; }
    TCustomOutline* GetOutline() const { return outline_; }
    bool GetHasItems() const { return !children_.empty(); }
    int ChildCount() const { return int(children_.size()); }
    // 0-based among this node's children.
    TOutlineNode* Child(int i) const;
    int GetFirstChild() const;
    int GetLastChild() const;
    // The sibling after / before child Value of this node (0 when none).
    int GetNextChild(int Value) const;
    int GetPrevChild(int Value) const;
    TOutlineNode* NextSibling() const;
    TOutlineNode* PrevSibling() const;
    // Expanded is kept for a node without children too, so children added later show.
    bool GetExpanded() const { return expanded_; }
    void SetExpanded(bool v);
    void Expand() { SetExpanded(true); }
    void Collapse() { SetExpanded(false); }
    // This node and everything below it.
    void FullExpand();
    void FullCollapse();
    // Every ancestor is expanded.
    bool IsVisible() const;
    // The texts from the top item down, joined by the outline's ItemSeparator.
    std::string GetFullPath() const;
    // The index of this node's top-level ancestor (itself at level 1).
    int GetTopItem() const;

private:
    friend class TCustomOutline;
    friend class TOutlineLines;
    TCustomOutline* outline_ = nullptr;
    TOutlineNode* parent_ = nullptr;
    std::vector<TOutlineNode*> children_;
    std::string text_;
    void* data_ = nullptr;
    int index_ = 0;
    bool expanded_ = false;
    mutable int width_ = -1;  // the text's width in the outline's font; -1 not measured
};

class TCustomOutline : public TCustomControl {
    DBV_CLASS(TCustomOutline, TCustomControl)
public:
    explicit TCustomOutline(TComponent* AOwner);
    ~TCustomOutline() override;

    // Index 0 adds a top item at the end; otherwise a sibling after the last child of the
    // item's parent. Returns the new item's index.
    int Add(int Index, const std::string& Text) { return AddObject(Index, Text, nullptr); }
    int AddObject(int Index, const std::string& Text, void* Data);
    // The new item is the last child of item Index (a top item for 0).
    int AddChild(int Index, const std::string& Text) { return AddChildObject(Index, Text, nullptr); }
    int AddChildObject(int Index, const std::string& Text, void* Data);
    // Before item Index at its level (a top item at the end for 0).
    int Insert(int Index, const std::string& Text) { return InsertObject(Index, Text, nullptr); }
    int InsertObject(int Index, const std::string& Text, void* Data);
    // Removes the item and everything below it.
    void Delete(int Index);
    void Clear();

    int GetItemCount() const { return int(flat_.size()); }
    // Raises EOutlineError for an index outside 1..ItemCount.
    TOutlineNode* Items(int Index) const;
    // The item at a client point (0 when none).
    int GetItem(int X, int Y) const;
    // The first item with this text / this data (0 when none).
    int GetTextItem(const std::string& Text) const;
    int GetDataItem(const void* Data) const;

    // 0 when nothing is selected. Selecting a hidden item expands its ancestors.
    int GetSelectedItem() const { return selected_ ? selected_->index_ : 0; }
    void SetSelectedItem(int v);
    void FullExpand();
    void FullCollapse();
    // Repaints and scroll updates wait for the last EndUpdate.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();

    // One line per item, one leading tab per level below the top. Assigning lines whose
    // level jumps by more than one raises EOutlineError and leaves the outline as it was.
    TStrings* GetLines() const { return lines_; }
    void SetLines(TStrings* v);

    TOutlineStyle GetOutlineStyle() const { return style_; }
    void SetOutlineStyle(TOutlineStyle v);
    TOutlineOptions GetOptions() const { return options_; }
    void SetOptions(TOutlineOptions v);
    const std::string& GetItemSeparator() const { return separator_; }
    void SetItemSeparator(const std::string& v) { separator_ = v; }
    // 0 (the default): the font's line height, at least the pictures' height.
    int GetItemHeight() const { return itemHeight_; }
    void SetItemHeight(int v);
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);

    // Rows actually shown (items whose ancestors are all expanded), the first one scrolled
    // into view, and the row height in pixels.
    int VisibleCount() const;
    TOutlineNode* VisibleItem(int Row) const;
    int GetTopRow() const { return topRow_; }
    void SetTopRow(int v);
    // How far the rows are scrolled to the left, in pixels (rows wider than the client
    // area bring a horizontal scroll bar).
    int GetLeftPos() const { return leftX_; }
    void SetLeftPos(int v);
    int RowHeight() const;
    // The client rectangle of the row showing item Index (empty when it is not shown) and
    // of the item's plus/minus button (empty without one).
    TRect ItemRect(int Index) const;
    TRect ButtonRect(int Index) const;
    TRect TextRect(int Index) const;

    TOutlineEvent OnExpand;
    TOutlineEvent OnCollapse;

protected:
    friend class TOutlineNode;
    friend class TOutlineLines;
    virtual void Expand(int Index);
    virtual void Collapse(int Index);
    void CreateParams(TCreateParams& Params) override;
    void CreateWindowHandle(const TCreateParams& Params) override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void WMLButtonDblClk(TMessage& M) override;
    void DoEnter() override;
    void DoExit() override;
    void WMGetDlgCode(TMessage& M) override;
    void WMVScroll(TMessage& M) override;
    void WMHScroll(TMessage& M) override;
    void WMSize(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;
    void CMCtl3DChanged(TMessage& M) override;

private:
    TOutlineNode* NodeOrRoot(int Index) const;
    // Puts a new node into parent's children at position pos and into the display order.
    int InsertNode(TOutlineNode* parent, size_t pos, const std::string& Text, void* Data);
    void Renumber(size_t from);
    void FreeSubtree(TOutlineNode* n);
    TOutlineNode* LastDescendant(TOutlineNode* n) const;
    void NodeExpandedChanged(TOutlineNode* n);
    void StructureChanged();
    void RebuildVisible() const;
    int RowOf(const TOutlineNode* n) const;
    void MakeVisible(const TOutlineNode* n);
    void UpdateScrollBar();
    int MaxTopRow() const;
    int PageRows() const;
    // Geometry of a node's row: the x where its picture (or text) starts, and the centre x of
    // its button column (-1 when it has none).
    bool HasButtons() const;
    bool HasPictures() const;
    bool IsTree() const;
    int ContentLeftUnscrolled(int level) const;
    int ContentLeft(int level) const;
    int TextWidthOf(const TOutlineNode* n) const;
    // The width the shown rows need, and the horizontal scroll range it gives.
    int ContentWidth() const;
    int MaxLeft() const;
    void TextChanged();
    int ButtonCenter(int level) const;
    int TextLeft(int level) const;
    void DrawRow(TCanvas* c, const TOutlineNode* n, int y);
    void DrawPicture(TCanvas* c, const TOutlineNode* n, int x, int y);
    // A row chosen by the user: selects it, scrolls it into view and runs Click.
    void UserSelect(TOutlineNode* n);
    void Toggle(TOutlineNode* n);
    // Tree from text lines: the whole tree is replaced (Data and Expanded kept by line).
    struct TLineItem {
        int Level;
        std::string Text;
        void* Data;
        bool Expanded;
    };
    static std::vector<TLineItem> ParseLines(const std::vector<std::string>& lines);
    std::vector<TLineItem> CurrentLines() const;
    void BuildFromLines(const std::vector<TLineItem>& items);
    std::string LineOf(const TOutlineNode* n) const;

    TOutlineNode* root_;                 // holds the top items; never shown
    std::vector<TOutlineNode*> flat_;    // display order; flat_[i]->index_ == i + 1
    mutable std::vector<TOutlineNode*> visible_;
    mutable bool visibleDirty_ = true;
    TOutlineNode* selected_ = nullptr;
    TStrings* lines_;
    int topRow_ = 0;
    int leftX_ = 0;
    mutable int contentWidth_ = -1;
    int updating_ = 0;
    TOutlineStyle style_ = osTreePictureText;
    TOutlineOptions options_{ooDrawTreeRoot, ooDrawFocusRect};
    std::string separator_ = "\\";
    int itemHeight_ = 0;
    mutable int fontHeight_ = -1;
    TBorderStyle borderStyle_ = bsSingle;
};

class TOutline : public TCustomOutline {
    DBV_CLASS(TOutline, TCustomOutline)
public:
    explicit TOutline(TComponent* AOwner) : TCustomOutline(AOwner) {}
};

// ---- test helpers: what a person does with an outline ----
namespace testing {
// Scrolls item Index into view with the scroll bar and clicks its text (EInvalidOperation
// when the item is hidden by a collapsed ancestor or out of range).
void ClickOutlineItem(TCustomOutline* outline, int Index, TShiftState Shift = {});
// Clicks the item's plus/minus button (EInvalidOperation when it shows none).
void ClickOutlineButton(TCustomOutline* outline, int Index);
}  // namespace testing

}  // namespace vcl
