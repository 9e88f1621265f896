#include "stdctrls/richedit.h"

#include <algorithm>
#include <cmath>

#include "classes/streams.h"
#include "rtl/sysutils.h"

namespace vcl {

using namespace win;

// ---- attributes ----

DBV_PUBLISHED(TTextAttributes) {
    b.String("Name", &TTextAttributes::GetName, &TTextAttributes::SetName, "TFontName");
    b.Int("Size", &TTextAttributes::GetSize, &TTextAttributes::SetSize, 0);
    ColorProp(b, "Color", &TTextAttributes::GetColor, &TTextAttributes::SetColor, clBlack)
        .NoDefault();
    b.Enum("Pitch", &TTextAttributes::GetPitch, &TTextAttributes::SetPitch, fpDefault);
}

TRtfCharFormat TTextAttributes::Get() const {
    if (!owner_) return {};
    return type_ == atSelected ? owner_->InsertFormatOrSelection() : owner_->DefaultFormat();
}

template <class F>
void TTextAttributes::Change(F f) {
    if (!owner_) return;
    if (type_ == atSelected)
        owner_->ApplyToSelection(f);
    else
        owner_->ApplyToDefault(f);
}

std::string TTextAttributes::GetName() const { return Get().FontName; }
void TTextAttributes::SetName(const std::string& v) {
    Change([&](TRtfCharFormat& f) { f.FontName = v; });
}
int TTextAttributes::GetSize() const { return (Get().HalfPoints + 1) / 2; }
void TTextAttributes::SetSize(int v) {
    v = std::clamp(v, 1, 1638);
    Change([&](TRtfCharFormat& f) { f.HalfPoints = v * 2; });
}
int TTextAttributes::GetHeight() const {
    return int(std::lround(Get().HalfPoints * 96.0 / 144.0));
}
void TTextAttributes::SetHeight(int v) {
    int hp = std::clamp(int(std::lround(std::abs(v) * 144.0 / 96.0)), 2, 3276);
    Change([&](TRtfCharFormat& f) { f.HalfPoints = hp; });
}
TColor TTextAttributes::GetColor() const {
    TColor c = Get().Color;
    return c == clDefault && owner_ ? owner_->GetFont()->GetColor() : c;
}
void TTextAttributes::SetColor(TColor v) {
    Change([&](TRtfCharFormat& f) { f.Color = v; });
}
TFontStyles TTextAttributes::GetStyle() const { return Get().Style; }
void TTextAttributes::SetStyle(TFontStyles v) {
    Change([&](TRtfCharFormat& f) { f.Style = v; });
}
TFontPitch TTextAttributes::GetPitch() const { return Get().Pitch; }
void TTextAttributes::SetPitch(TFontPitch v) {
    Change([&](TRtfCharFormat& f) { f.Pitch = v; });
}

void TTextAttributes::Assign(TPersistent* Source) {
    TRtfCharFormat src;
    if (auto* font = dynamic_cast<TFont*>(Source)) {
        src.FontName = font->GetName();
        src.HalfPoints = std::max(2, font->GetSize() * 2);
        src.Color = font->GetColor();
        src.Style = font->GetStyle();
        src.Pitch = font->GetPitch();
    } else if (auto* a = dynamic_cast<TTextAttributes*>(Source)) {
        src = a->Get();
        if (src.Color == clDefault) src.Color = a->GetColor();
    } else {
        TPersistent::Assign(Source);
        return;
    }
    Change([&](TRtfCharFormat& f) { f = src; });
}

void TTextAttributes::AssignTo(TPersistent* Dest) {
    auto* font = dynamic_cast<TFont*>(Dest);
    if (!font || !owner_) {
        TPersistent::AssignTo(Dest);
        return;
    }
    owner_->FormatToFont(Get(), font);
}

// ---- paragraphs ----

DBV_IMPLEMENT_CLASS(TParaAttributes)

TAlignment TParaAttributes::GetAlignment() const {
    if (!owner_) return taLeftJustify;
    return owner_->GetParagraphAlignment(owner_->LineFromChar(owner_->GetSelStart()));
}

void TParaAttributes::SetAlignment(TAlignment v) {
    if (!owner_) return;
    int first = owner_->LineFromChar(owner_->GetSelStart());
    int last = owner_->LineFromChar(owner_->GetSelStart() + owner_->GetSelLength());
    for (int l = first; l <= last; ++l) owner_->SetParagraphAlignment(l, v);
}

// ---- lines ----

DBV_IMPLEMENT_CLASS(TRichEditStrings)

void TRichEditStrings::LoadFromStream(TStream& Stream) {
    std::string data = Stream.ReadAll();
    if (!RichEdit->GetPlainText() && IsRtf(data))
        RichEdit->SetRtf(data);
    else
        TMemoStrings::SetText(data);
}

void TRichEditStrings::SaveToStream(TStream& Stream) const {
    if (RichEdit->GetPlainText())
        TMemoStrings::SaveToStream(Stream);
    else
        Stream.WriteString(RichEdit->GetRtf());
}

void TRichEditStrings::LoadFromFile(const std::string& FileName) {
    TStringStream s(ReadFileBytes(FileName));
    LoadFromStream(s);
}

void TRichEditStrings::SaveToFile(const std::string& FileName) const {
    TStringStream s;
    SaveToStream(s);
    WriteFileAtomic(FileName, s.DataString());
}

// ---- the control ----

DBV_PUBLISHED(TCustomRichEdit) {
    b.Protected();
    b.Bool("PlainText", &TCustomRichEdit::GetPlainText, &TCustomRichEdit::SetPlainText, false);
}

DBV_PUBLISHED(TRichEdit) {
    b.Bool("TabStop", &TRichEdit::GetTabStop, &TRichEdit::SetTabStop, true);
    ColorProp(b, "Color", &TRichEdit::GetColor, &TRichEdit::SetColor, clWindow)
        .StoredIf(&TRichEdit::IsColorStored);
    b.Bool("ParentColor", &TRichEdit::GetParentColor, &TRichEdit::SetParentColor, false);
    b.Publish({"Align", "Alignment", "Anchors", "BorderStyle", "Constraints", "Ctl3D",
               "DragCursor", "DragMode", "Enabled", "Font", "Lines", "MaxLength", "ParentCtl3D",
               "ParentFont", "ParentShowHint", "PlainText", "PopupMenu", "ReadOnly",
               "ScrollBars", "ShowHint", "TabOrder", "Visible", "WantReturns", "WantTabs",
               "WordWrap", "OnChange", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TCustomRichEdit::TCustomRichEdit(TComponent* AOwner) : TCustomMemo(AOwner) {
    auto lines = MakeOwned<TRichEditStrings>();
    lines->Memo = this;
    lines->RichEdit = this;
    SetLinesObject(std::move(lines));
    selAttributes_ = MakeOwned<TTextAttributes>();
    selAttributes_->Init(this, atSelected);
    defAttributes_ = MakeOwned<TTextAttributes>();
    defAttributes_->Init(this, atDefaultText);
    paragraph_ = MakeOwned<TParaAttributes>();
    paragraph_->Init(this);
    para_.assign(1, taLeftJustify);
}

TAlignment TCustomRichEdit::GetParagraphAlignment(int line) const {
    return line >= 0 && line < int(para_.size()) ? para_[size_t(line)] : GetAlignment();
}

void TCustomRichEdit::SetParagraphAlignment(int line, TAlignment a) {
    if (line < 0 || line >= int(para_.size()) || para_[size_t(line)] == a) return;
    para_[size_t(line)] = a;
    SetModified(true);
    Invalidate();
}

TCustomRichEdit::~TCustomRichEdit() = default;

TRtfCharFormat TCustomRichEdit::DefaultFormat() const {
    TRtfCharFormat f;
    TFont* font = GetFont();
    f.FontName = font->GetName();
    f.HalfPoints = std::max(2, font->GetSize() * 2);
    f.Color = clDefault;
    f.Style = font->GetStyle();
    f.Pitch = font->GetPitch();
    return f;
}

void TCustomRichEdit::FormatToFont(const TRtfCharFormat& f, TFont* font) const {
    font->Assign(GetFont());
    if (!f.FontName.empty()) font->SetName(f.FontName);
    font->SetHeight(-int(std::lround(f.HalfPoints * 96.0 / 144.0)));
    font->SetStyle(f.Style);
    font->SetPitch(f.Pitch);
    font->SetColor(f.Color == clDefault ? GetFont()->GetColor() : f.Color);
}

uint32_t TCustomRichEdit::Intern(const TRtfCharFormat& f) {
    for (size_t i = 1; i < formats_.size(); ++i)
        if (formats_[i] == f) return uint32_t(i);
    formats_.push_back(f);
    return uint32_t(formats_.size() - 1);
}

TRtfCharFormat TCustomRichEdit::Resolve(uint32_t index) const {
    if (index == 0 || index >= formats_.size()) return DefaultFormat();
    return formats_[index];
}

TRtfCharFormat TCustomRichEdit::FormatAt(int pos) const {
    if (pos < 0 || pos >= int(attr_.size())) return DefaultFormat();
    return Resolve(attr_[size_t(pos)]);
}

TRtfCharFormat TCustomRichEdit::InsertFormat() const {
    int caret = CaretPos();
    if (insertFormat_ >= 0 && insertPos_ == caret) return Resolve(uint32_t(insertFormat_));
    // Typing continues the character before the caret (at a line start: the one after).
    const std::string& t = GetText();
    if (caret > 0 && t[size_t(caret) - 1] != '\n') return FormatAt(caret - 1);
    if (caret < int(t.size()) && t[size_t(caret)] != '\r') return FormatAt(caret);
    if (caret > 0) return FormatAt(caret - 1);
    return DefaultFormat();
}

TRtfCharFormat TCustomRichEdit::InsertFormatOrSelection() const {
    return GetSelLength() ? FormatAt(GetSelStart()) : InsertFormat();
}

void TCustomRichEdit::ApplyToSelection(const std::function<void(TRtfCharFormat&)>& f) {
    int s = GetSelStart(), e = s + GetSelLength();
    if (s == e) {
        TRtfCharFormat fmt = InsertFormat();
        f(fmt);
        insertFormat_ = int(Intern(fmt));
        insertPos_ = CaretPos();
        return;
    }
    // Each distinct format of the selection is changed once.
    std::vector<std::pair<uint32_t, uint32_t>> done;
    for (int i = s; i < e && i < int(attr_.size()); ++i) {
        uint32_t old = attr_[size_t(i)];
        auto it = std::find_if(done.begin(), done.end(), [&](auto& d) { return d.first == old; });
        if (it == done.end()) {
            TRtfCharFormat fmt = Resolve(old);
            f(fmt);
            done.emplace_back(old, Intern(fmt));
            it = done.end() - 1;
        }
        attr_[size_t(i)] = it->second;
    }
    SetModified(true);
    InvalidateLayout();
}

void TCustomRichEdit::ApplyToDefault(const std::function<void(TRtfCharFormat&)>& f) {
    TRtfCharFormat fmt = DefaultFormat();
    TColor before = GetFont()->GetColor();
    f(fmt);
    TOwned<TFont> font = MakeOwned<TFont>();
    font->Assign(GetFont());
    if (!fmt.FontName.empty()) font->SetName(fmt.FontName);
    font->SetHeight(-int(std::lround(fmt.HalfPoints * 96.0 / 144.0)));
    font->SetStyle(fmt.Style);
    font->SetPitch(fmt.Pitch);
    font->SetColor(fmt.Color == clDefault ? before : fmt.Color);
    GetFont()->Assign(font.get());
}

void TCustomRichEdit::TextReplaced(int start, int oldLen, int newLen) {
    // The format of the new text is decided before the old text leaves.
    uint32_t fmt = 0;
    if (insertFormat_ >= 0 && insertPos_ == start) {
        fmt = uint32_t(insertFormat_);
    } else {
        const std::string& t = GetText();
        if (start > 0 && start - 1 < int(attr_.size()) && t[size_t(start) - 1] != '\n')
            fmt = attr_[size_t(start) - 1];
        else if (start + oldLen < int(attr_.size()))
            fmt = attr_[size_t(start + oldLen)];
        else if (start > 0 && start - 1 < int(attr_.size()))
            fmt = attr_[size_t(start) - 1];
    }
    insertFormat_ = -1;
    start = std::clamp(start, 0, int(attr_.size()));
    oldLen = std::clamp(oldLen, 0, int(attr_.size()) - start);
    attr_.erase(attr_.begin() + start, attr_.begin() + start + oldLen);
    attr_.insert(attr_.begin() + start, size_t(std::max(0, newLen)), fmt);
    attr_.resize(GetText().size(), 0);
    // Lines joined or split: the paragraph at the change gives its alignment to the new ones.
    int lines = LineCount(), line = LineFromChar(start);
    if (para_.empty()) para_.assign(1, GetAlignment());
    line = std::clamp(line, 0, int(para_.size()) - 1);
    int delta = lines - int(para_.size());
    if (delta > 0)
        para_.insert(para_.begin() + line + 1, size_t(delta), para_[size_t(line)]);
    else if (delta < 0)
        para_.erase(para_.begin() + line + 1,
                    para_.begin() + std::min(int(para_.size()), line + 1 - delta));
    para_.resize(size_t(lines), GetAlignment());
}

void TCustomRichEdit::TextReset() {
    TCustomMemo::TextReset();
    attr_.assign(GetText().size(), 0);
    para_.assign(size_t(LineCount()), GetAlignment());
    insertFormat_ = -1;
}

void TCustomRichEdit::UndoSaved() {
    undoAttr_ = attr_;
    undoPara_ = para_;
}

void TCustomRichEdit::UndoSwapped() {
    std::swap(attr_, undoAttr_);
    std::swap(para_, undoPara_);
    para_.resize(size_t(LineCount()), GetAlignment());
    attr_.resize(GetText().size(), 0);
    insertFormat_ = -1;
    InvalidateLayout();
}

std::string TCustomRichEdit::LineKey(int from, int to) const {
    // The text, then the format of each byte.
    std::string key = TCustomMemo::LineKey(from, to);
    key += '\0';
    for (int i = from; i < to; ++i) {
        uint32_t a = i < int(attr_.size()) ? attr_[size_t(i)] : 0;
        key.append(reinterpret_cast<const char*>(&a), sizeof a);
    }
    return key;
}

TRtfDocument TCustomRichEdit::GetDocument() const {
    TRtfDocument doc;
    const std::string& t = GetText();
    doc.Paragraphs.emplace_back();
    doc.Paragraphs.back().Alignment = GetParagraphAlignment(0);
    size_t i = 0;
    while (i < t.size()) {
        if (t.compare(i, 2, "\r\n") == 0) {
            doc.Paragraphs.emplace_back();
            doc.Paragraphs.back().Alignment =
                GetParagraphAlignment(int(doc.Paragraphs.size()) - 1);
            i += 2;
            continue;
        }
        uint32_t a = i < attr_.size() ? attr_[i] : 0;
        size_t j = i;
        while (j < t.size() && t.compare(j, 2, "\r\n") != 0 &&
               (j < attr_.size() ? attr_[j] : 0) == a)
            ++j;
        TRtfCharFormat f = Resolve(a);
        auto& runs = doc.Paragraphs.back().Runs;
        if (!runs.empty() && runs.back().Format == f)
            runs.back().Text += t.substr(i, j - i);
        else
            runs.push_back({t.substr(i, j - i), f});
        i = j;
    }
    return doc;
}

void TCustomRichEdit::SetDocument(const TRtfDocument& doc) {
    std::string text;
    std::vector<uint32_t> attrs;
    formats_.resize(1);
    ClearLineCache();  // format numbers are given anew
    undoAttr_.clear();
    undoPara_.clear();
    for (size_t p = 0; p < doc.Paragraphs.size(); ++p) {
        if (p) {
            text += "\r\n";
            attrs.insert(attrs.end(), 2, attrs.empty() ? 0 : attrs.back());
        }
        for (const TRtfRun& r : doc.Paragraphs[p].Runs) {
            // Line breaks have no place inside a run; they would shift every offset.
            std::string s;
            for (char c : r.Text)
                if (c != '\r' && c != '\n') s += c;
            text += s;
            attrs.insert(attrs.end(), s.size(), Intern(r.Format));
        }
    }
    // Selection and caret are kept where they fit (a reload keeps the user's place).
    int selStart = GetSelStart(), selLength = GetSelLength();
    SetText(text);
    attr_ = std::move(attrs);
    attr_.resize(GetText().size(), 0);
    para_.clear();
    for (const TRtfParagraph& p : doc.Paragraphs) para_.push_back(p.Alignment);
    para_.resize(size_t(LineCount()), GetAlignment());
    int n = int(GetText().size());
    selStart = std::min(selStart, n);
    SetSelection(selStart, std::min(n, selStart + selLength));
    InvalidateLayout();
}

void TCustomRichEdit::SetRtf(std::string_view rtf) {
    TRtfCharFormat d = DefaultFormat();
    SetDocument(ReadRtf(rtf, d));
}

void TCustomRichEdit::CMFontChanged(TMessage& M) {
    TCustomMemo::CMFontChanged(M);
    InvalidateLayout();
}

template <class F>
void TCustomRichEdit::ForRuns(int from, int to, F f) const {
    int i = from;
    while (i < to) {
        uint32_t a = i < int(attr_.size()) ? attr_[size_t(i)] : 0;
        int j = i + 1;
        while (j < to && (j < int(attr_.size()) ? attr_[size_t(j)] : 0) == a) ++j;
        f(i, j, a);
        i = j;
    }
}

int TCustomRichEdit::MeasureRange(int from, int to) const {
    int w = 0;
    TCanvas* c = EditCanvas();
    ForRuns(from, to, [&](int a, int b, uint32_t fmt) {
        FormatToFont(Resolve(fmt), c->GetFont());
        w += c->TextWidth(RowText(a, b));
    });
    return w;
}

int TCustomRichEdit::RowHeight(int from, int to) const {
    TCanvas* c = EditCanvas();
    FormatToFont(from < int(attr_.size()) ? FormatAt(from) : DefaultFormat(), c->GetFont());
    int h = c->TextHeight("Wg");
    ForRuns(from, to, [&](int, int, uint32_t fmt) {
        FormatToFont(Resolve(fmt), c->GetFont());
        h = std::max(h, c->TextHeight("Wg"));
    });
    return h;
}

void TCustomRichEdit::PaintRow(TCanvas* c, const TRow& row, int x, int y, int selFrom,
                               int selTo) {
    auto segment = [&](int a, int b, uint32_t fmt, bool selected) {
        FormatToFont(Resolve(fmt), c->GetFont());
        if (!GetEnabled()) c->GetFont()->SetColor(clGrayText);
        std::string s = RowText(a, b);
        int w = c->TextWidth(s), h = c->TextHeight("Wg");
        int ty = y + row.Height - h;  // runs share the bottom of the row
        if (selected) {
            c->GetBrush()->SetStyle(bsSolid);
            c->GetBrush()->SetColor(clHighlight);
            c->GetFont()->SetColor(clHighlightText);
            c->FillRect(Rect(x, y, x + w, y + row.Height));
        }
        c->GetBrush()->SetStyle(bsClear);
        c->TextOut(x, ty, s);
        x += w;
    };
    ForRuns(row.Start, row.End, [&](int a, int b, uint32_t fmt) {
        // Split where the selection starts and ends.
        int cuts[4] = {a, std::clamp(selFrom, a, b), std::clamp(selTo, a, b), b};
        for (int k = 0; k < 3; ++k)
            if (cuts[k] < cuts[k + 1])
                segment(cuts[k], cuts[k + 1], fmt, k == 1 && selFrom < selTo);
    });
}

}  // namespace vcl
