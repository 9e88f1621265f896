// The multi-line edit: TCustomMemo and TMemo.
//
// The text keeps its line breaks as CR LF (a text set with lone LF or CR breaks is converted),
// so selection offsets count each line break as two characters. Lines is a live view of the
// text: changing it changes the text (and fires OnChange). Line numbers are those of Lines
// (logical lines), also with WordWrap.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "classes/lists.h"
#include "controls/edit.h"

namespace vcl {

DBV_ENUM(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth);

class TCustomMemo;

// Lines of a memo: a view of its text, split at CR LF. A break at the very end does not
// start another line.
class TMemoStrings : public TStrings {
    DBV_CLASS(TMemoStrings, TStrings)
public:
    TMemoStrings() = default;
    TCustomMemo* Memo = nullptr;

    int GetCount() const override;
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override;
    void SetText(std::string_view Text) override;
};

class TCustomMemo : public TCustomEdit {
    DBV_CLASS(TCustomMemo, TCustomEdit)
public:
    explicit TCustomMemo(TComponent* AOwner);
    ~TCustomMemo() override;

    TStrings* GetLines() const { return lines_.get(); }
    void SetLines(TStrings* v);
    bool GetWordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    TScrollStyle GetScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle v);
    // Tab types a tab character (otherwise it moves the focus).
    bool GetWantTabs() const { return wantTabs_; }
    void SetWantTabs(bool v) { wantTabs_ = v; }
    // Enter starts a new line (otherwise it goes to the form; Ctrl+Enter still does).
    bool GetWantReturns() const { return wantReturns_; }
    void SetWantReturns(bool v) { wantReturns_ = v; }
    TAlignment GetAlignment() const { return alignment_; }
    void SetAlignment(TAlignment v);

    // The caret as column (bytes from the line start) and line.
    TPoint GetCaretPos() const;
    void SetCaretPos(const TPoint& p);
    // The line holding a text offset; the offset where a line starts (-1 past the last
    // line); the length of a line without its break.
    int LineFromChar(int pos) const;
    int LineIndex(int line) const;
    int LineLength(int line) const;
    int LineCount() const;
    // The first row shown (rows are lines, or their wrapped pieces with WordWrap).
    int GetTopRow() const { return topRow_; }
    void SetTopRow(int v);
    int RowCount() const;

protected:
    // Replaces the Lines object (a descendant with its own streaming of the lines).
    void SetLinesObject(TOwned<TStrings> lines) { lines_ = std::move(lines); }
    // One row of the layout: text [Start, End) shown at content height Top.
    struct TRow {
        int Start = 0, End = 0, Top = 0, Height = 0;
        int Line = 0;  // the line (of Lines) the row belongs to
    };
    const std::vector<TRow>& Rows() const;
    void InvalidateLayout();
    // Pixel width of the text [from, to) (no line breaks inside), and the height of a row.
    virtual int MeasureRange(int from, int to) const;
    virtual int RowHeight(int from, int to) const;
    // Paints one row's text from (x, y); the selection [selFrom, selTo) of it highlighted.
    virtual void PaintRow(TCanvas* c, const TRow& row, int x, int y, int selFrom, int selTo);
    // The alignment rows of a line are shown with (Alignment; the rich edit's paragraphs).
    virtual TAlignment LineAlignment(int line) const;
    // What decides a line's layout besides width, font and wrapping (its text; the rich edit
    // adds the formats). Lines with equal keys are laid out once.
    virtual std::string LineKey(int from, int to) const;
    // Forgets the laid-out lines (a change of font, width, wrapping or formats).
    void ClearLineCache() const;
    void TextReset() override;
    // What is drawn for [from, to): tabs widened to spaces.
    std::string RowText(int from, int to) const;

    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void PaintWindow(HDC dc) override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void WMGetDlgCode(TMessage& M) override;
    // A memo keeps its caret and selection when it takes the focus (no AutoSelect).
    void DoEnter() override;
    void CMTextChanged(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void WMSize(TMessage& M) override;
    void WMVScroll(TMessage& M) override;
    void WMHScroll(TMessage& M) override;
    void EditRequest(TMessage& M) override;
    std::string PasteText(const std::string& clip) const override;
    std::string FitText(const std::string& s) const override;
    TPoint PosToPoint(int pos) const override;
    int PointToPos(TPoint p) const override;
    void ScrollToCaret() override;

private:
    void Layout() const;
    void LayoutLine(int from, int to, int width, std::vector<TRow>& out) const;
    int RowOf(int pos) const;  // the row holding pos (at a wrap, the later row)
    int VisibleRows() const;
    int RowX(const TRow& row, int pos) const;  // client x of pos in row
    void UpdateScrollBars();
    TOwned<TStrings> lines_;
    bool wordWrap_ = true, wantTabs_ = false, wantReturns_ = true;
    TScrollStyle scrollBars_ = ssNone;
    TAlignment alignment_ = taLeftJustify;
    int topRow_ = 0;
    int desiredX_ = -1;  // the x Up and Down keep
    mutable std::vector<TRow> rows_;
    mutable bool layoutValid_ = false;
    mutable int layoutWidth_ = -1;
    bool normalizing_ = false;
    bool codeReset_ = false, scrollBarsDirty_ = false;
    mutable std::unordered_map<std::string, std::vector<TRow>> lineCache_;
    mutable int lineHeight_ = -1;
};

class TMemo : public TCustomMemo {
    DBV_CLASS(TMemo, TCustomMemo)
public:
    explicit TMemo(TComponent* AOwner) : TCustomMemo(AOwner) {}
};

// Line breaks as CR LF (lone LF and lone CR converted).
std::string NormalizeLineBreaks(std::string_view s);

}  // namespace vcl
