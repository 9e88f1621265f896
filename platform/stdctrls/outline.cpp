#include "stdctrls/outline.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>

#include "controls/testing.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

namespace {
constexpr int kNoColumn = INT_MIN;  // ButtonCenter of a level without a button column
constexpr int kStep = 18;      // width of one level's column
constexpr int kPicture = 16;   // pictures are 16 x 16
constexpr int kButton = 9;     // the plus/minus box

int FontLineHeight(TFont* font) {
    TBitmap* b = Create<TBitmap>();
    b->GetCanvas()->GetFont()->Assign(font);
    int h = b->GetCanvas()->TextHeight("Wg");
    b->Free();
    return h;
}

int FontTextWidth(TFont* font, const std::string& text) {
    TBitmap* b = Create<TBitmap>();
    b->GetCanvas()->GetFont()->Assign(font);
    int w = b->GetCanvas()->TextWidth(text);
    b->Free();
    return w;
}

[[noreturn]] void BadIndex(int Index) {
    throw EOutlineError(Format("Invalid outline index %d", Index));
}
}  // namespace

// ---- the Lines view ----
// Reads show the outline; changes made inside BeginUpdate/EndUpdate (and every change but
// an append at the end, which goes straight in) work on a copy that replaces the tree when
// the update ends, so invalid indentation is refused with the outline left as it was.
class TOutlineLines : public TStrings {
    DBV_CLASS(TOutlineLines, TStrings)
public:
    TOutlineLines() = default;
    explicit TOutlineLines(TCustomOutline* o) : outline_(o) {}

    int GetCount() const override {
        return pending_ ? int(pending_->size()) : outline_->GetItemCount();
    }
    std::string Get(int Index) const override {
        Check(Index);
        if (pending_) return (*pending_)[size_t(Index)].Line;
        return outline_->LineOf(outline_->flat_[size_t(Index)]);
    }
    void Put(int Index, const std::string& S) override {
        Check(Index);
        Batch([&] { (*pending_)[size_t(Index)].Line = S; });
    }
    void Insert(int Index, const std::string& S) override {
        if (Index < 0 || Index > GetCount()) Error("List index out of bounds (%d)", Index);
        if (!pending_ && Index == GetCount()) {
            AppendLine(S);
            return;
        }
        Batch([&] { pending_->insert(pending_->begin() + Index, TPending{S, nullptr, false}); });
    }
    void Delete(int Index) override {
        Check(Index);
        Batch([&] { pending_->erase(pending_->begin() + Index); });
    }
    void Clear() override {
        if (pending_) pending_->clear();
        else outline_->Clear();
    }

protected:
    void AddLines(const TLines& Lines) override {
        Batch([&] {
            for (const auto& l : Lines) pending_->push_back(TPending{l.first, nullptr, false});
        });
    }
    void SetUpdateState(bool Updating) override {
        if (Updating) {
            pending_.emplace();
            for (TOutlineNode* n : outline_->flat_)
                pending_->push_back(TPending{outline_->LineOf(n), n->data_, n->expanded_});
            return;
        }
        std::vector<TPending> p = std::move(*pending_);
        pending_.reset();
        std::vector<std::string> texts;
        texts.reserve(p.size());
        for (const auto& e : p) texts.push_back(e.Line);
        auto items = TCustomOutline::ParseLines(texts);  // raises before anything changes
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].Data = p[i].Data;
            items[i].Expanded = p[i].Expanded;
        }
        outline_->BuildFromLines(items);
    }

private:
    struct TPending {
        std::string Line;
        void* Data;
        bool Expanded;
    };
    void Check(int Index) const {
        if (Index < 0 || Index >= GetCount()) Error("List index out of bounds (%d)", Index);
    }
    template <class F>
    void Batch(F f) {
        BeginUpdate();
        try {
            f();
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    // A line added at the end: its level may go at most one deeper than the last item's.
    void AppendLine(const std::string& S) {
        size_t tabs = 0;
        while (tabs < S.size() && S[tabs] == '\t') ++tabs;
        int level = int(tabs) + 1;
        TOutlineNode* last = outline_->flat_.empty() ? nullptr : outline_->flat_.back();
        int lastLevel = last ? last->GetLevel() : 0;
        if (level > lastLevel + 1)
            throw EOutlineError(Format("Invalid outline level in line %d", GetCount() + 1));
        if (level == 1) {
            outline_->AddChild(0, S.substr(tabs));
            return;
        }
        TOutlineNode* parent = last;
        while (parent->GetLevel() >= level) parent = parent->parent_;
        outline_->AddChild(parent->index_, S.substr(tabs));
    }

    TCustomOutline* outline_ = nullptr;
    std::optional<std::vector<TPending>> pending_;
};
DBV_IMPLEMENT_CLASS(TOutlineLines)

// ---- TOutlineNode ----
DBV_IMPLEMENT_CLASS(TOutlineNode)

TOutlineNode::~TOutlineNode() = default;

void TOutlineNode::SetText(const std::string& v) {
    if (text_ == v) return;
    text_ = v;
    width_ = -1;
    if (outline_ && IsVisible()) outline_->TextChanged();
}

int TOutlineNode::GetLevel() const {
    int l = 0;
    for (const TOutlineNode* p = parent_; p; p = p->parent_) ++l;
    return l;
}

TOutlineNode* TOutlineNode::Child(int i) const {
    if (i < 0 || i >= ChildCount()) throw EOutlineError(Format("Invalid child index %d", i));
    return children_[size_t(i)];
}

int TOutlineNode::GetFirstChild() const { return children_.empty() ? 0 : children_.front()->index_; }
int TOutlineNode::GetLastChild() const { return children_.empty() ? 0 : children_.back()->index_; }

int TOutlineNode::GetNextChild(int Value) const {
    for (size_t i = 0; i + 1 < children_.size(); ++i)
        if (children_[i]->index_ == Value) return children_[i + 1]->index_;
    return 0;
}

int TOutlineNode::GetPrevChild(int Value) const {
    for (size_t i = 1; i < children_.size(); ++i)
        if (children_[i]->index_ == Value) return children_[i - 1]->index_;
    return 0;
}

TOutlineNode* TOutlineNode::NextSibling() const {
    if (!parent_) return nullptr;
    auto& s = parent_->children_;
    auto it = std::find(s.begin(), s.end(), this);
    return it == s.end() || it + 1 == s.end() ? nullptr : *(it + 1);
}

TOutlineNode* TOutlineNode::PrevSibling() const {
    if (!parent_) return nullptr;
    auto& s = parent_->children_;
    auto it = std::find(s.begin(), s.end(), this);
    return it == s.end() || it == s.begin() ? nullptr : *(it - 1);
}

void TOutlineNode::SetExpanded(bool v) {
    if (expanded_ == v) return;
    expanded_ = v;
    if (outline_) outline_->NodeExpandedChanged(this);
}

void TOutlineNode::FullExpand() {
    if (!children_.empty()) SetExpanded(true);
    for (TOutlineNode* c : children_) c->FullExpand();
}

void TOutlineNode::FullCollapse() {
    for (TOutlineNode* c : children_) c->FullCollapse();
    SetExpanded(false);
}

bool TOutlineNode::IsVisible() const {
    for (const TOutlineNode* p = parent_; p && p->parent_; p = p->parent_)
        if (!p->expanded_) return false;
    return true;
}

std::string TOutlineNode::GetFullPath() const {
    std::string sep = outline_ ? outline_->GetItemSeparator() : "\\";
    std::string path = text_;
    for (const TOutlineNode* p = parent_; p && p->parent_; p = p->parent_)
        path = p->text_ + sep + path;
    return path;
}

int TOutlineNode::GetTopItem() const {
    const TOutlineNode* n = this;
    while (n->parent_ && n->parent_->parent_) n = n->parent_;
    return n->index_;
}

// ---- TCustomOutline ----
DBV_PUBLISHED(TCustomOutline) {
    b.Protected();
    b.Enum("BorderStyle", &TCustomOutline::GetBorderStyle, &TCustomOutline::SetBorderStyle, bsSingle);
    b.Int("ItemHeight", &TCustomOutline::GetItemHeight, &TCustomOutline::SetItemHeight, 0);
    b.String("ItemSeparator", &TCustomOutline::GetItemSeparator, &TCustomOutline::SetItemSeparator);
    b.Object("Lines", &TCustomOutline::GetLines, &TCustomOutline::SetLines);
    b.Set("Options", "TOutlineOptions", &TCustomOutline::GetOptions, &TCustomOutline::SetOptions,
          TOutlineOptions{ooDrawTreeRoot, ooDrawFocusRect});
    b.Enum("OutlineStyle", &TCustomOutline::GetOutlineStyle, &TCustomOutline::SetOutlineStyle,
           osTreePictureText);
    b.Event("OnExpand", "TOutlineEvent", &TCustomOutline::OnExpand);
    b.Event("OnCollapse", "TOutlineEvent", &TCustomOutline::OnCollapse);
}
DBV_PUBLISHED(TOutline) {
    b.Bool("TabStop", &TOutline::GetTabStop, &TOutline::SetTabStop, true);
    b.Publish({"Align", "Anchors", "BorderStyle", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "Font", "ItemHeight", "ItemSeparator", "Lines", "Options",
               "OutlineStyle", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ShowHint", "TabOrder", "Visible", "OnClick", "OnCollapse",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit",
               "OnExpand", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove",
               "OnMouseUp", "OnStartDrag"});
}

TCustomOutline::TCustomOutline(TComponent* AOwner) : TCustomControl(AOwner) {
    SetControlStyle({csDoubleClicks, csCaptureMouse, csOpaque});
    UpdateBoundsRect(Rect(0, 0, 121, 97));
    SetTabStop(true);
    SetParentColor(false);
    SetColor(clWindow);
    root_ = Create<TOutlineNode>();
    root_->outline_ = this;
    root_->expanded_ = true;
    lines_ = new TOutlineLines(this);
}

TCustomOutline::~TCustomOutline() {
    FreeSubtree(root_);
    lines_->Free();
}

void TCustomOutline::FreeSubtree(TOutlineNode* n) {
    for (TOutlineNode* c : n->children_) FreeSubtree(c);
    n->children_.clear();
    n->Free();
}

void TCustomOutline::CreateParams(TCreateParams& P) {
    TCustomControl::CreateParams(P);
    P.ClassStyle |= CS_DBLCLKS;
    if (borderStyle_ == bsSingle) {
        if (GetCtl3D()) P.ExStyle |= WS_EX_CLIENTEDGE;
        else P.Style |= WS_BORDER;
    }
}

void TCustomOutline::CreateWindowHandle(const TCreateParams& Params) {
    TCustomControl::CreateWindowHandle(Params);
    UpdateScrollBar();
}

void TCustomOutline::CMCtl3DChanged(TMessage& M) {
    if (borderStyle_ == bsSingle) RecreateWnd();
    TCustomControl::CMCtl3DChanged(M);
}

void TCustomOutline::SetBorderStyle(TBorderStyle v) {
    if (v != bsSingle) v = bsNone;
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    RecreateWnd();
}

void TCustomOutline::SetOutlineStyle(TOutlineStyle v) {
    if (style_ == v) return;
    style_ = v;
    contentWidth_ = -1;
    UpdateScrollBar();
    Invalidate();
}

void TCustomOutline::SetOptions(TOutlineOptions v) {
    if (options_ == v) return;
    options_ = v;
    contentWidth_ = -1;
    UpdateScrollBar();
    Invalidate();
}

void TCustomOutline::SetItemHeight(int v) {
    v = std::max(0, v);
    if (itemHeight_ == v) return;
    itemHeight_ = v;
    UpdateScrollBar();
    Invalidate();
}

int TCustomOutline::RowHeight() const {
    if (itemHeight_ > 0) return itemHeight_;
    if (fontHeight_ < 0) fontHeight_ = FontLineHeight(GetFont());
    int h = fontHeight_ + 2;
    if (HasPictures()) h = std::max(h, kPicture + 2);
    return h;
}

// ---- structure ----
TOutlineNode* TCustomOutline::Items(int Index) const {
    if (Index < 1 || Index > GetItemCount()) BadIndex(Index);
    return flat_[size_t(Index - 1)];
}

TOutlineNode* TCustomOutline::NodeOrRoot(int Index) const { return Index == 0 ? root_ : Items(Index); }

TOutlineNode* TCustomOutline::LastDescendant(TOutlineNode* n) const {
    while (!n->children_.empty()) n = n->children_.back();
    return n;
}

void TCustomOutline::Renumber(size_t from) {
    for (size_t i = from; i < flat_.size(); ++i) flat_[i]->index_ = int(i) + 1;
}

int TCustomOutline::InsertNode(TOutlineNode* parent, size_t pos, const std::string& Text, void* Data) {
    // The new node follows the subtree of its previous sibling, or its parent directly.
    size_t at;
    if (pos == 0) at = parent == root_ ? 0 : size_t(parent->index_);
    else at = size_t(LastDescendant(parent->children_[pos - 1])->index_);
    TOutlineNode* n = Create<TOutlineNode>();
    n->outline_ = this;
    n->parent_ = parent;
    n->text_ = Text;
    n->data_ = Data;
    parent->children_.insert(parent->children_.begin() + long(pos), n);
    flat_.insert(flat_.begin() + long(at), n);
    Renumber(at);
    StructureChanged();
    return n->index_;
}

int TCustomOutline::AddObject(int Index, const std::string& Text, void* Data) {
    TOutlineNode* parent = Index == 0 ? root_ : Items(Index)->parent_;
    return InsertNode(parent, parent->children_.size(), Text, Data);
}

int TCustomOutline::AddChildObject(int Index, const std::string& Text, void* Data) {
    TOutlineNode* parent = NodeOrRoot(Index);
    return InsertNode(parent, parent->children_.size(), Text, Data);
}

int TCustomOutline::InsertObject(int Index, const std::string& Text, void* Data) {
    if (Index == 0) return InsertNode(root_, root_->children_.size(), Text, Data);
    TOutlineNode* n = Items(Index);
    auto& s = n->parent_->children_;
    size_t pos = size_t(std::find(s.begin(), s.end(), n) - s.begin());
    return InsertNode(n->parent_, pos, Text, Data);
}

void TCustomOutline::Delete(int Index) {
    TOutlineNode* n = Items(Index);
    size_t from = size_t(Index - 1);
    size_t to = size_t(LastDescendant(n)->index_);  // one past the subtree
    int selRow = -1;
    bool selectedGoes = selected_ && selected_->index_ >= Index && selected_->index_ <= int(to);
    if (selectedGoes) selRow = RowOf(n);
    auto& s = n->parent_->children_;
    s.erase(std::find(s.begin(), s.end(), n));
    flat_.erase(flat_.begin() + long(from), flat_.begin() + long(to));
    FreeSubtree(n);
    Renumber(from);
    StructureChanged();
    if (selectedGoes) {
        // The row that takes the deleted one's place is selected (the last row when none).
        selected_ = nullptr;
        int rows = VisibleCount();
        if (rows > 0) selected_ = visible_[size_t(std::clamp(selRow, 0, rows - 1))];
    }
}

void TCustomOutline::Clear() {
    for (TOutlineNode* c : root_->children_) FreeSubtree(c);
    root_->children_.clear();
    flat_.clear();
    selected_ = nullptr;
    topRow_ = 0;
    StructureChanged();
}

int TCustomOutline::GetTextItem(const std::string& Text) const {
    for (TOutlineNode* n : flat_)
        if (n->text_ == Text) return n->index_;
    return 0;
}

int TCustomOutline::GetDataItem(const void* Data) const {
    for (TOutlineNode* n : flat_)
        if (n->data_ == Data) return n->index_;
    return 0;
}

void TCustomOutline::TextChanged() {
    contentWidth_ = -1;
    if (updating_) return;
    UpdateScrollBar();
    Invalidate();
}

void TCustomOutline::StructureChanged() {
    visibleDirty_ = true;
    if (updating_) return;
    UpdateScrollBar();
    Invalidate();
}

void TCustomOutline::EndUpdate() {
    if (updating_ > 0 && --updating_ == 0) StructureChanged();
}

void TCustomOutline::NodeExpandedChanged(TOutlineNode* n) {
    visibleDirty_ = true;
    // A collapse that hides the selection selects the collapsed node instead.
    if (!n->expanded_ && selected_ && selected_ != n) {
        for (TOutlineNode* p = selected_->parent_; p; p = p->parent_)
            if (p == n) {
                selected_ = n;
                break;
            }
    }
    if (n->expanded_) Expand(n->index_);
    else Collapse(n->index_);
    if (!updating_) {
        UpdateScrollBar();
        Invalidate();
    }
}

void TCustomOutline::Expand(int Index) {
    if (OnExpand) OnExpand(this, Index);
}

void TCustomOutline::Collapse(int Index) {
    if (OnCollapse) OnCollapse(this, Index);
}

void TCustomOutline::FullExpand() {
    BeginUpdate();
    for (TOutlineNode* c : root_->children_) c->FullExpand();
    EndUpdate();
}

void TCustomOutline::FullCollapse() {
    BeginUpdate();
    for (TOutlineNode* c : root_->children_) c->FullCollapse();
    EndUpdate();
}

void TCustomOutline::SetSelectedItem(int v) {
    if (v == 0) {
        selected_ = nullptr;
        Invalidate();
        return;
    }
    TOutlineNode* n = Items(v);
    for (TOutlineNode* p = n->parent_; p && p != root_; p = p->parent_) p->SetExpanded(true);
    selected_ = n;
    MakeVisible(n);
    Invalidate();
}

// ---- lines ----
std::string TCustomOutline::LineOf(const TOutlineNode* n) const {
    return std::string(size_t(n->GetLevel() - 1), '\t') + n->text_;
}

std::vector<TCustomOutline::TLineItem> TCustomOutline::ParseLines(const std::vector<std::string>& lines) {
    std::vector<TLineItem> out;
    out.reserve(lines.size());
    int prev = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& s = lines[i];
        size_t tabs = 0;
        while (tabs < s.size() && s[tabs] == '\t') ++tabs;
        int level = int(tabs) + 1;
        if (level > prev + 1)
            throw EOutlineError(Format("Invalid outline level in line %d", int(i) + 1));
        out.push_back(TLineItem{level, s.substr(tabs), nullptr, false});
        prev = level;
    }
    return out;
}

void TCustomOutline::BuildFromLines(const std::vector<TLineItem>& items) {
    BeginUpdate();
    Clear();
    std::vector<TOutlineNode*> stack{root_};  // stack[k]: the last node of level k
    flat_.reserve(items.size());
    for (const TLineItem& it : items) {
        stack.resize(size_t(it.Level));
        TOutlineNode* parent = stack.back();
        TOutlineNode* n = Create<TOutlineNode>();
        n->outline_ = this;
        n->parent_ = parent;
        n->text_ = it.Text;
        n->data_ = it.Data;
        n->expanded_ = it.Expanded;
        parent->children_.push_back(n);
        flat_.push_back(n);
        n->index_ = int(flat_.size());
        stack.push_back(n);
    }
    EndUpdate();
}

void TCustomOutline::SetLines(TStrings* v) { lines_->Assign(v); }

// ---- visible rows and scrolling ----
void TCustomOutline::RebuildVisible() const {
    if (!visibleDirty_) return;
    contentWidth_ = -1;
    visible_.clear();
    for (size_t i = 0; i < flat_.size();) {
        TOutlineNode* n = flat_[i];
        visible_.push_back(n);
        // A collapsed node hides its whole subtree: skip past its last descendant.
        if (!n->expanded_ && !n->children_.empty())
            i = size_t(LastDescendant(n)->index_);
        else
            ++i;
    }
    visibleDirty_ = false;
}

int TCustomOutline::VisibleCount() const {
    RebuildVisible();
    return int(visible_.size());
}

TOutlineNode* TCustomOutline::VisibleItem(int Row) const {
    RebuildVisible();
    return Row >= 0 && Row < int(visible_.size()) ? visible_[size_t(Row)] : nullptr;
}

int TCustomOutline::RowOf(const TOutlineNode* n) const {
    RebuildVisible();
    auto it = std::lower_bound(visible_.begin(), visible_.end(), n,
                               [](const TOutlineNode* a, const TOutlineNode* b) {
                                   return a->index_ < b->index_;
                               });
    return it != visible_.end() && *it == n ? int(it - visible_.begin()) : -1;
}

int TCustomOutline::PageRows() const { return std::max(1, GetClientHeight() / RowHeight()); }

int TCustomOutline::MaxTopRow() const { return std::max(0, VisibleCount() - PageRows()); }

int TCustomOutline::MaxLeft() const { return std::max(0, ContentWidth() - GetClientWidth()); }

void TCustomOutline::UpdateScrollBar() {
    // Showing one bar narrows the client area, which may call for the other: a second
    // pass settles it.
    for (int pass = 0; pass < 2; ++pass) {
        topRow_ = std::clamp(topRow_, 0, MaxTopRow());
        leftX_ = std::clamp(leftX_, 0, MaxLeft());
        if (!HandleAllocated()) return;
        SetScrollRange(GetHandle(), SB_VERT, 0, MaxTopRow(), true);
        SetScrollPos(GetHandle(), SB_VERT, topRow_, true);
        SetScrollRange(GetHandle(), SB_HORZ, 0, MaxLeft(), true);
        SetScrollPos(GetHandle(), SB_HORZ, leftX_, true);
    }
}

void TCustomOutline::SetLeftPos(int v) {
    v = std::clamp(v, 0, MaxLeft());
    if (v == leftX_) return;
    leftX_ = v;
    if (HandleAllocated()) SetScrollPos(GetHandle(), SB_HORZ, leftX_, true);
    Invalidate();
}

void TCustomOutline::WMHScroll(TMessage& M) {
    TWMScroll s(M);
    int page = std::max(8, GetClientWidth() - 16);
    switch (s.ScrollCode()) {
        case SB_LINELEFT: SetLeftPos(leftX_ - 8); break;
        case SB_LINERIGHT: SetLeftPos(leftX_ + 8); break;
        case SB_PAGELEFT: SetLeftPos(leftX_ - page); break;
        case SB_PAGERIGHT: SetLeftPos(leftX_ + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetLeftPos(s.Pos()); break;
        case SB_LEFT: SetLeftPos(0); break;
        case SB_RIGHT: SetLeftPos(MaxLeft()); break;
        default: break;
    }
    M.Result = 0;
}

void TCustomOutline::SetTopRow(int v) {
    v = std::clamp(v, 0, MaxTopRow());
    if (v == topRow_) return;
    topRow_ = v;
    if (HandleAllocated()) SetScrollPos(GetHandle(), SB_VERT, topRow_, true);
    Invalidate();
}

void TCustomOutline::MakeVisible(const TOutlineNode* n) {
    int row = RowOf(n);
    if (row < 0) return;
    if (row < topRow_) SetTopRow(row);
    else if (row >= topRow_ + PageRows()) SetTopRow(row - PageRows() + 1);
}

TRect TCustomOutline::ItemRect(int Index) const {
    int row = RowOf(Items(Index));
    if (row < 0) return {};
    int y = (row - topRow_) * RowHeight();
    return Rect(0, y, GetClientWidth(), y + RowHeight());
}

TRect TCustomOutline::ButtonRect(int Index) const {
    TOutlineNode* n = Items(Index);
    TRect r = ItemRect(Index);
    int cx = ButtonCenter(n->GetLevel());
    if (IsRectEmpty(r) || cx == kNoColumn || n->children_.empty()) return {};
    int cy = (r.Top + r.Bottom) / 2;
    return Rect(cx - kButton / 2, cy - kButton / 2, cx - kButton / 2 + kButton, cy - kButton / 2 + kButton);
}

TRect TCustomOutline::TextRect(int Index) const {
    TOutlineNode* n = Items(Index);
    TRect r = ItemRect(Index);
    if (IsRectEmpty(r)) return {};
    int tx = TextLeft(n->GetLevel());
    return Rect(tx, r.Top + 1, tx + TextWidthOf(n) + 4, r.Bottom - 1);
}

int TCustomOutline::GetItem(int X, int Y) const {
    if (X < 0 || Y < 0 || X >= GetClientWidth()) return 0;
    TOutlineNode* n = VisibleItem(topRow_ + Y / RowHeight());
    return n ? n->index_ : 0;
}

// ---- geometry ----
bool TCustomOutline::HasButtons() const { return style_ != osText && style_ != osPictureText; }
bool TCustomOutline::HasPictures() const {
    return style_ == osPictureText || style_ == osPlusMinusPictureText || style_ == osTreePictureText;
}
bool TCustomOutline::IsTree() const { return style_ == osTreeText || style_ == osTreePictureText; }

int TCustomOutline::ContentLeftUnscrolled(int level) const {
    // Plus/minus styles always keep a button column for the top items; tree styles only
    // with the tree root drawn.
    bool rootColumn = HasButtons() && (!IsTree() || options_.Contains(ooDrawTreeRoot));
    return 2 + (rootColumn ? kStep : 0) + (level - 1) * kStep;
}

int TCustomOutline::ContentLeft(int level) const { return ContentLeftUnscrolled(level) - leftX_; }

int TCustomOutline::ButtonCenter(int level) const {
    if (!HasButtons()) return kNoColumn;
    int x = ContentLeftUnscrolled(level) - kStep / 2;
    return x > 0 ? x - leftX_ : kNoColumn;
}

int TCustomOutline::TextWidthOf(const TOutlineNode* n) const {
    if (n->width_ < 0) n->width_ = FontTextWidth(GetFont(), n->text_);
    return n->width_;
}

int TCustomOutline::ContentWidth() const {
    RebuildVisible();
    if (contentWidth_ >= 0) return contentWidth_;
    int w = 0;
    int extra = (HasPictures() ? kPicture + 3 : 0) + 6;
    for (const TOutlineNode* n : visible_)
        w = std::max(w, ContentLeftUnscrolled(n->GetLevel()) + extra + TextWidthOf(n));
    contentWidth_ = w;
    return w;
}

int TCustomOutline::TextLeft(int level) const {
    return ContentLeft(level) + (HasPictures() ? kPicture + 3 : 0);
}

// ---- painting ----
void TCustomOutline::DrawPicture(TCanvas* c, const TOutlineNode* n, int x, int y) {
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetColor(clBlack);
    if (n->children_.empty()) {
        // A leaf: a sheet with a folded corner.
        c->GetBrush()->SetColor(clWhite);
        c->Polygon({{x + 3, y + 1}, {x + 10, y + 1}, {x + 13, y + 4}, {x + 13, y + 15}, {x + 3, y + 15}});
        c->Polyline({{x + 10, y + 1}, {x + 10, y + 4}, {x + 14, y + 4}});
        c->GetPen()->SetColor(clGray);
        for (int ly = y + 7; ly <= y + 12; ly += 2) {
            c->MoveTo(x + 5, ly);
            c->LineTo(x + 11, ly);
        }
        return;
    }
    // A folder: closed, or open with its front flap tilted.
    c->GetBrush()->SetColor(clYellow);
    c->Polygon({{x + 1, y + 3}, {x + 6, y + 3}, {x + 7, y + 5}, {x + 14, y + 5}, {x + 14, y + 14},
                {x + 1, y + 14}});
    if (n->expanded_) {
        c->GetBrush()->SetColor(RGB(255, 255, 160));
        c->Polygon({{x + 1, y + 14}, {x + 4, y + 8}, {x + 16, y + 8}, {x + 14, y + 14}});
    } else {
        c->MoveTo(x + 1, y + 7);
        c->LineTo(x + 14, y + 7);
    }
}

void TCustomOutline::DrawRow(TCanvas* c, const TOutlineNode* n, int y) {
    int h = RowHeight(), mid = y + h / 2, level = n->GetLevel();
    bool enabled = GetEnabled();
    // Tree lines: the node's own connector and the continuing lines of its ancestors.
    if (IsTree()) {
        c->GetPen()->SetStyle(psDot);
        c->GetPen()->SetColor(clGray);
        int cx = ButtonCenter(level);
        if (cx != kNoColumn) {
            bool first = n->parent_ == root_ && n->PrevSibling() == nullptr;
            c->MoveTo(cx, first ? mid : y);
            c->LineTo(cx, n->NextSibling() ? y + h : mid + 1);
            c->MoveTo(cx, mid);
            c->LineTo(ContentLeft(level) - 1, mid);
        }
        int l = level - 1;
        for (const TOutlineNode* a = n->parent_; a && a != root_; a = a->parent_, --l) {
            int ax = ButtonCenter(l);
            if (ax != kNoColumn && a->NextSibling()) {
                c->MoveTo(ax, y);
                c->LineTo(ax, y + h);
            }
        }
        c->GetPen()->SetStyle(psSolid);
    }
    // The plus/minus button.
    int bx = ButtonCenter(level);
    if (bx != kNoColumn && !n->children_.empty()) {
        TRect b = Rect(bx - kButton / 2, mid - kButton / 2, bx - kButton / 2 + kButton,
                       mid - kButton / 2 + kButton);
        c->GetBrush()->SetStyle(bsSolid);
        c->GetBrush()->SetColor(clWindow);
        c->GetPen()->SetColor(clGray);
        c->Rectangle(b);
        c->GetPen()->SetColor(enabled ? clWindowText : clGrayText);
        c->MoveTo(b.Left + 2, mid);
        c->LineTo(b.Right - 2, mid);
        if (!n->expanded_) {
            c->MoveTo(bx, b.Top + 2);
            c->LineTo(bx, b.Bottom - 2);
        }
    }
    if (HasPictures()) DrawPicture(c, n, ContentLeft(level), mid - kPicture / 2);
    // The text, highlighted when selected.
    int tx = TextLeft(level);
    c->GetFont()->Assign(GetFont());
    int tw = TextWidthOf(n);
    TRect tr = Rect(tx, y + 1, tx + tw + 4, y + h - 1);  // the same as TextRect
    bool sel = n == selected_;
    c->GetBrush()->SetStyle(bsSolid);
    if (sel && enabled) {
        c->GetBrush()->SetColor(Focused() ? clHighlight : clBtnFace);
        c->GetFont()->SetColor(Focused() ? clHighlightText : clWindowText);
        c->FillRect(tr);
    } else if (!enabled) {
        c->GetFont()->SetColor(clGrayText);
    }
    c->GetBrush()->SetStyle(bsClear);
    TRect inner = Rect(tx + 2, y, tx + tw + 4, y + h);
    c->DrawText(n->text_, inner, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c->GetBrush()->SetStyle(bsSolid);
    if (sel && Focused() && options_.Contains(ooDrawFocusRect)) {
        c->GetBrush()->SetColor(GetColor());
        c->DrawFocusRect(tr);
    }
}

void TCustomOutline::Paint() {
    TCanvas* c = GetCanvas();
    TRect r = GetClientRect();
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(r);
    RebuildVisible();
    int h = RowHeight();
    for (int row = topRow_, y = 0; row < int(visible_.size()) && y < r.Bottom; ++row, y += h)
        DrawRow(c, visible_[size_t(row)], y);
    if (Focused() && !selected_) {
        c->GetBrush()->SetColor(GetColor());
        c->DrawFocusRect(Rect(0, 0, r.Right, h));
    }
}

// ---- input ----
void TCustomOutline::UserSelect(TOutlineNode* n) {
    if (!n) return;
    selected_ = n;
    MakeVisible(n);
    Invalidate();
    Click();
}

void TCustomOutline::Toggle(TOutlineNode* n) {
    if (n && !n->children_.empty()) n->SetExpanded(!n->expanded_);
}

void TCustomOutline::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
    if (Button == mbLeft) {
        if (CanFocus() && !Focused()) SetFocus();
        if (int i = GetItem(X, Y)) {
            TOutlineNode* n = Items(i);
            TRect b = ButtonRect(i);
            // The button's column toggles; anywhere else on the row selects, and the second
            // press of a double click opens or closes the row the first one selected.
            if (!IsRectEmpty(b) && X >= b.Left - 3 && X < b.Right + 3) Toggle(n);
            else if (Shift.Contains(ssDouble) && n == selected_) Toggle(n);
            else UserSelect(n);
        }
    }
    TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomOutline::WMLButtonDblClk(TMessage& M) {
    TCustomControl::WMLButtonDblClk(M);
    // The base leaves OnDblClick to controls that want click events; the toggle ran in
    // MouseDown.
    DblClick();
}

void TCustomOutline::KeyDown(uint16_t& Key, TShiftState Shift) {
    TCustomControl::KeyDown(Key, Shift);
    int rows = VisibleCount();
    if (Key == 0 || rows == 0) return;
    int cur = selected_ ? RowOf(selected_) : -1;
    int to;
    switch (Key) {
        case VK_UP: to = cur < 0 ? 0 : cur - 1; break;
        case VK_DOWN: to = cur + 1; break;
        case VK_PRIOR: to = std::max(0, cur) - (PageRows() - 1); break;
        case VK_NEXT: to = std::max(0, cur) + (PageRows() - 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = rows - 1; break;
        case VK_RIGHT:
            // Opens a closed item, or moves into an open one.
            if (!selected_) return;
            if (!selected_->children_.empty() && !selected_->expanded_) selected_->Expand();
            else if (!selected_->children_.empty()) UserSelect(selected_->children_.front());
            Key = 0;
            return;
        case VK_LEFT:
            // Closes an open item, or moves to its parent.
            if (!selected_) return;
            if (selected_->expanded_ && !selected_->children_.empty()) selected_->Collapse();
            else if (selected_->parent_ != root_) UserSelect(selected_->parent_);
            Key = 0;
            return;
        default: return;
    }
    to = std::clamp(to, 0, rows - 1);
    if (to != cur) UserSelect(visible_[size_t(to)]);
    Key = 0;
}

void TCustomOutline::KeyPress(char& Key) {
    TCustomControl::KeyPress(Key);
    switch (Key) {
        case '+':
            if (selected_) selected_->Expand();
            Key = 0;
            return;
        case '-':
            if (selected_) selected_->Collapse();
            Key = 0;
            return;
        case '*':
            if (selected_) {
                BeginUpdate();
                selected_->FullExpand();
                EndUpdate();
            }
            Key = 0;
            return;
        default: break;
    }
    // A letter moves to the next shown item starting with it.
    unsigned char ch = static_cast<unsigned char>(Key);
    int rows = VisibleCount();
    if (ch <= 32 || rows == 0) return;
    int cur = selected_ ? RowOf(selected_) : -1;
    for (int k = 1; k <= rows; ++k) {
        int i = (cur + k) % rows;
        const std::string& t = visible_[size_t(i)]->text_;
        if (!t.empty() && std::toupper(static_cast<unsigned char>(t[0])) == std::toupper(ch)) {
            if (visible_[size_t(i)] != selected_) UserSelect(visible_[size_t(i)]);
            break;
        }
    }
    Key = 0;
}

void TCustomOutline::DoEnter() {
    Invalidate();
    TCustomControl::DoEnter();
}

void TCustomOutline::DoExit() {
    Invalidate();
    TCustomControl::DoExit();
}

void TCustomOutline::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TCustomOutline::WMVScroll(TMessage& M) {
    TWMScroll s(M);
    int page = std::max(1, PageRows() - 1);
    switch (s.ScrollCode()) {
        case SB_LINEUP: SetTopRow(topRow_ - 1); break;
        case SB_LINEDOWN: SetTopRow(topRow_ + 1); break;
        case SB_PAGEUP: SetTopRow(topRow_ - page); break;
        case SB_PAGEDOWN: SetTopRow(topRow_ + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTopRow(s.Pos()); break;
        case SB_TOP: SetTopRow(0); break;
        case SB_BOTTOM: SetTopRow(VisibleCount()); break;
        default: break;
    }
    M.Result = 0;
}

void TCustomOutline::WMSize(TMessage& M) {
    TCustomControl::WMSize(M);
    UpdateScrollBar();
}

void TCustomOutline::CMFontChanged(TMessage& M) {
    TCustomControl::CMFontChanged(M);
    fontHeight_ = -1;
    for (TOutlineNode* n : flat_) n->width_ = -1;
    contentWidth_ = -1;
    UpdateScrollBar();
    Invalidate();
}

void TCustomOutline::CMEnabledChanged(TMessage& M) {
    TCustomControl::CMEnabledChanged(M);
    Invalidate();
}

// ---- test helpers ----
namespace testing {

namespace {
TRect ShowOutlineRow(TCustomOutline* o, int Index) {
    if (!o || Index < 1 || Index > o->GetItemCount())
        throw EInvalidOperation("The outline has no such item");
    if (!o->Items(Index)->IsVisible())
        throw EInvalidOperation("The item is hidden in a collapsed branch");
    while (o->ItemRect(Index).Top < 0) o->Perform(WM_VSCROLL, ScrollWParam(SB_LINEUP, 0), 0);
    while (o->ItemRect(Index).Bottom > o->GetClientHeight() &&
           o->GetTopRow() < o->VisibleCount() - 1) {
        int before = o->GetTopRow();
        o->Perform(WM_VSCROLL, ScrollWParam(SB_LINEDOWN, 0), 0);
        if (o->GetTopRow() == before) break;
    }
    return o->ItemRect(Index);
}
}  // namespace

void ClickOutlineItem(TCustomOutline* outline, int Index, TShiftState Shift) {
    ShowOutlineRow(outline, Index);
    TRect t = outline->TextRect(Index);
    Click(outline, std::clamp(t.Left + 3, 0, outline->GetClientWidth() - 1), (t.Top + t.Bottom) / 2,
          Shift);
}

void ClickOutlineButton(TCustomOutline* outline, int Index) {
    ShowOutlineRow(outline, Index);
    TRect b = outline->ButtonRect(Index);
    if (IsRectEmpty(b)) throw EInvalidOperation("The item shows no plus/minus button");
    Click(outline, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
}

}  // namespace testing

}  // namespace vcl
