// The rich edit: a memo whose characters carry fonts, sizes, colours and styles, with Lines
// loaded from and saved to RTF. TTextAttributes reads and changes the formatting of the
// selection (SelAttributes) or the control's default (DefAttributes, the Font).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "stdctrls/memo.h"
#include "stdctrls/rtf.h"

namespace vcl {

class TCustomRichEdit;

DBV_ENUM(TAttributeType, atSelected, atDefaultText);

class TTextAttributes : public TPersistent {
    DBV_CLASS(TTextAttributes, TPersistent)
public:
    TTextAttributes() = default;
    void Init(TCustomRichEdit* owner, TAttributeType type) {
        owner_ = owner;
        type_ = type;
    }
    // Takes a font or other attributes (every member at once).
    void Assign(TPersistent* Source) override;
    // Copies into a font (font->Assign(attributes) comes here).
    void AssignTo(TPersistent* Dest) override;

    std::string GetName() const;
    void SetName(const std::string& v);
    // Points.
    int GetSize() const;
    void SetSize(int v);
    // Pixels (96 per inch): Size * 96 / 72.
    int GetHeight() const;
    void SetHeight(int v);
    TColor GetColor() const;
    void SetColor(TColor v);
    TFontStyles GetStyle() const;
    void SetStyle(TFontStyles v);
    TFontPitch GetPitch() const;
    void SetPitch(TFontPitch v);

private:
    TRtfCharFormat Get() const;
    template <class F>
    void Change(F f);
    TCustomRichEdit* owner_ = nullptr;
    TAttributeType type_ = atSelected;
};

// The paragraph formatting of the selection's lines (a rich edit's Paragraph).
class TParaAttributes : public TPersistent {
    DBV_CLASS(TParaAttributes, TPersistent)
public:
    TParaAttributes() = default;
    void Init(TCustomRichEdit* owner) { owner_ = owner; }
    // The first selected paragraph's; setting changes every selected paragraph.
    TAlignment GetAlignment() const;
    void SetAlignment(TAlignment v);

private:
    TCustomRichEdit* owner_ = nullptr;
};

class TCustomRichEdit : public TCustomMemo {
    DBV_CLASS(TCustomRichEdit, TCustomMemo)
public:
    explicit TCustomRichEdit(TComponent* AOwner);
    ~TCustomRichEdit() override;

    // Lines are loaded and saved as plain text when true, as RTF otherwise (a stream that is
    // not RTF is always loaded as plain text).
    bool GetPlainText() const { return plainText_; }
    void SetPlainText(bool v) { plainText_ = v; }
    TTextAttributes* GetSelAttributes() const { return selAttributes_.get(); }
    void SetSelAttributes(TTextAttributes* v) { selAttributes_->Assign(v); }
    TTextAttributes* GetDefAttributes() const { return defAttributes_.get(); }
    TParaAttributes* GetParagraph() const { return paragraph_.get(); }
    // The alignment of one paragraph (line).
    TAlignment GetParagraphAlignment(int line) const;
    void SetParagraphAlignment(int line, TAlignment a);
    void SetDefAttributes(TTextAttributes* v) { defAttributes_->Assign(v); }

    // The text with its formatting, and the same as RTF.
    TRtfDocument GetDocument() const;
    void SetDocument(const TRtfDocument& doc);
    std::string GetRtf() const { return WriteRtf(GetDocument()); }
    void SetRtf(std::string_view rtf);

    // The formatting of the character at pos (the default beyond the text).
    TRtfCharFormat FormatAt(int pos) const;
    // The formatting typing at the caret gives (what SelAttributes reads without a
    // selection).
    TRtfCharFormat InsertFormat() const;
    // The selection's first character, or InsertFormat without a selection.
    TRtfCharFormat InsertFormatOrSelection() const;

protected:
    friend class TTextAttributes;
    // The control's font as a format (what unformatted text shows).
    TRtfCharFormat DefaultFormat() const;
    void ApplyToSelection(const std::function<void(TRtfCharFormat&)>& f);
    void ApplyToDefault(const std::function<void(TRtfCharFormat&)>& f);
    // Puts a format on a font.
    void FormatToFont(const TRtfCharFormat& f, TFont* font) const;

    std::string LineKey(int from, int to) const override;
    void TextReplaced(int start, int oldLen, int newLen) override;
    void TextReset() override;
    void UndoSaved() override;
    void UndoSwapped() override;
    int MeasureRange(int from, int to) const override;
    int RowHeight(int from, int to) const override;
    void PaintRow(TCanvas* c, const TRow& row, int x, int y, int selFrom, int selTo) override;
    void CMFontChanged(TMessage& M) override;
    TAlignment LineAlignment(int line) const override { return GetParagraphAlignment(line); }

private:
    uint32_t Intern(const TRtfCharFormat& f);
    TRtfCharFormat Resolve(uint32_t index) const;
    // Calls f(from, to, format) for each run of one format in [from, to).
    template <class F>
    void ForRuns(int from, int to, F f) const;
    bool plainText_ = false;
    TOwned<TTextAttributes> selAttributes_, defAttributes_;
    TOwned<TParaAttributes> paragraph_;
    // One alignment per line, and those of the undo text.
    std::vector<TAlignment> para_, undoPara_;
    // Format 0 follows the control's font; others are explicit.
    std::vector<TRtfCharFormat> formats_{TRtfCharFormat{}};
    std::vector<uint32_t> attr_;  // one format per byte of the text
    std::vector<uint32_t> undoAttr_;  // the formats of the undo text
    // A format chosen with an empty selection, for what is typed next at insertPos_.
    int insertFormat_ = -1, insertPos_ = -1;
};

class TRichEdit : public TCustomRichEdit {
    DBV_CLASS(TRichEdit, TCustomRichEdit)
public:
    explicit TRichEdit(TComponent* AOwner) : TCustomRichEdit(AOwner) {}
};

// The lines of a rich edit: loading and saving go through RTF unless PlainText is set.
class TRichEditStrings : public TMemoStrings {
    DBV_CLASS(TRichEditStrings, TMemoStrings)
public:
    TRichEditStrings() = default;
    TCustomRichEdit* RichEdit = nullptr;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) const override;
    void LoadFromFile(const std::string& FileName) override;
    void SaveToFile(const std::string& FileName) const override;
};

}  // namespace vcl
