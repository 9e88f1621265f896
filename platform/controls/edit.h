// The single-line edit control: TCustomEdit (text, caret, selection, keys, mouse, clipboard,
// undo) and TEdit, which publishes it. The memo and the mask edit build on the same core.
#pragma once
#include "controls/controls.h"

namespace win {
// Edit requests (the platform's numbers). Offsets are byte offsets into the text.
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETRECT = 0x00B2, EM_SETRECT = 0x00B3,
               EM_SETRECTNP = 0x00B4, EM_GETMODIFY = 0x00B8, EM_SETMODIFY = 0x00B9,
               EM_GETLINECOUNT = 0x00BA, EM_LINEINDEX = 0x00BB, EM_LINELENGTH = 0x00C1,
               EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6,
               EM_UNDO = 0x00C7, EM_LINEFROMCHAR = 0x00C9, EM_EMPTYUNDOBUFFER = 0x00CD,
               EM_SETREADONLY = 0x00CF;
}  // namespace win

namespace vcl {

DBV_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase);

class TCustomEdit : public TWinControl {
    DBV_CLASS(TCustomEdit, TWinControl)
public:
    explicit TCustomEdit(TComponent* AOwner);
    ~TCustomEdit() override;

    void Dispatch(TMessage& Message) override;

    // 0: no limit. Typing and pasting stop at the limit; setting Text from code does not.
    int GetMaxLength() const { return maxLength_; }
    void SetMaxLength(int v) { maxLength_ = v < 0 ? 0 : v; }
    bool GetReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    // Selects the whole text when the edit takes the focus from the keyboard.
    bool GetAutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool v) { autoSelect_ = v; }
    // The height follows the font (the text height plus the border) when true.
    bool GetAutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    // Typed, pasted and assigned text is converted to this case (ASCII letters).
    TEditCharCase GetCharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase v);
    // Shown in place of every character when not 0 (the text keeps its characters).
    char GetPasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char v);
    // bsSingle (a sunken client edge) or bsNone.
    TBorderStyle GetBorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    bool GetModified() const { return modified_; }
    void SetModified(bool v) { modified_ = v; }
    // Whether a user edit can be undone (one level; undoing again redoes).
    bool GetCanUndo() const { return canUndo_; }
    void Undo();
    void ClearUndo() { canUndo_ = false; }

    // Byte offsets into Text (UTF-8; the caret and the keys step over whole characters).
    // SelStart is where the selection starts; the caret is at the
    // end the last extension moved (SelStart + SelLength after a forward selection).
    int GetSelStart() const;
    void SetSelStart(int v);
    int GetSelLength() const;
    void SetSelLength(int v);
    std::string GetSelText() const;
    // Replaces the selection (read-only or not: a call from code is always carried out).
    void SetSelText(const std::string& v);
    int CaretPos() const { return caret_; }
    void SelectAll();
    void ClearSelection();
    // Send WM_COPY, WM_CUT and WM_PASTE, so a descendant that handles those messages sees
    // every clipboard operation (the keys go the same way).
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void Clear() { SetText(""); }

    // Where the text is laid out and painted (client coordinates). By default the client
    // area less a small margin; a child control placed inside the edit (a button at the
    // right) is kept clear by narrowing it. EM_SETRECT sets it and repaints, EM_SETRECTNP
    // sets it without repainting; an empty rectangle restores the default.
    TRect GetEditRect() const;
    void SetEditRect(const TRect& r, bool repaint = true);

    TNotifyEvent OnChange;

protected:
    virtual void Change();
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void PaintWindow(HDC dc) override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    void DoEnter() override;
    void DoExit() override;
    void WMGetDlgCode(TMessage& M) override;
    void CMTextChanged(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void CMCtl3DChanged(TMessage& M) override;
    void WMSize(TMessage& M) override;
    // The clipboard and undo messages (a descendant overrides to intercept them).
    virtual void WMCut(TMessage& M);
    virtual void WMCopy(TMessage& M);
    virtual void WMPaste(TMessage& M);
    virtual void WMClear(TMessage& M);
    virtual void WMUndo(TMessage& M);
    // The other edit requests (EM_*); the memo adds the line requests.
    virtual void EditRequest(TMessage& M);

    // ---- the editing core, shared with the memo, the mask edit and the rich edit ----
    // The editing of a key without the key events (KeyDown and KeyPress run the events, then
    // these); a descendant with keys of its own runs them for the keys it leaves alone.
    void EditKey(uint16_t& Key, TShiftState Shift);
    void EditChar(char& Key);
    // Height from the font when AutoSize is on.
    void AdjustHeight();
    // What the edit shows for a range of the text (password characters in its place).
    std::string DisplayText(int from, int to) const;
    // The offsets of the character boundaries before and after pos (a CR LF pair is one).
    int PrevChar(int pos) const;
    int NextChar(int pos) const;
    // Moves the caret, extending the selection from the anchor or collapsing it.
    void MoveCaret(int pos, bool extend);
    // Sets the selection's anchor and caret directly.
    void SetSelection(int anchor, int caret);
    int GetAnchor() const { return anchor_; }
    // Replaces the selection with s as typed (read-only, the limit, the character case,
    // undo and the change event apply).
    void TypeReplace(const std::string& s);
    // Text as the clipboard gives it to this edit (one line for the single-line edit).
    virtual std::string PasteText(const std::string& clip) const;
    // A range [start, start + oldLen) of the text was replaced by newLen bytes (after the
    // change; the rich edit moves its formatting with it). Not called for a whole new text.
    virtual void TextReplaced(int start, int oldLen, int newLen);
    // Text was set as a whole from code.
    virtual void TextReset() {}
    // The undo state was taken (before a user edit), and undo swapped the text with it
    // (the default treats the swapped text as new); the rich edit keeps formats with them.
    virtual void UndoSaved() {}
    virtual void UndoSwapped() { TextReset(); }
    // Text inserted by the edit's own operations in the form the control keeps (the memo:
    // line breaks as CR LF).
    virtual std::string FitText(const std::string& s) const { return s; }
    // Client position (top of the line) of a text offset, and the offset nearest a point.
    virtual TPoint PosToPoint(int pos) const;
    virtual int PointToPos(TPoint p) const;
    // Scrolls so that the caret is inside the edit rectangle.
    virtual void ScrollToCaret();
    int GetHorzScroll() const { return scroll_; }
    void SetHorzScroll(int v) { scroll_ = v < 0 ? 0 : v; }
    TCanvas* EditCanvas() const { return canvas_; }
    // The text with CharCase applied.
    std::string ApplyCharCase(std::string s) const;
    // Paints the background the edit shows (enabled: Color; disabled: the button face).
    void PaintBackground(TCanvas* c, const TRect& r);

private:
    int TextX(int pos) const;  // client x of a text offset, scroll included
    TCanvas* canvas_;
    int maxLength_ = 0;
    bool readOnly_ = false, autoSelect_ = true, modified_ = false, autoSize_ = true;
    TEditCharCase charCase_ = ecNormal;
    char passwordChar_ = 0;
    TBorderStyle borderStyle_ = bsSingle;
    int anchor_ = 0, caret_ = 0;
    int scroll_ = 0;  // pixels of text scrolled off the left edge
    bool settingText_ = false;
    TRect editRect_;  // empty: the default rectangle
    bool canUndo_ = false;
    // The first bytes of a character typed as several WM_CHAR messages (UTF-8).
    std::string pendingChar_;
    // The replacement the next text change reports to TextReplaced.
    struct Replacement {
        int Start = 0, OldLen = 0, NewLen = 0;
        bool Valid = false;
    };
    Replacement pendingReplace_;
    std::string undoText_;
    int undoAnchor_ = 0, undoCaret_ = 0;
};

class TEdit : public TCustomEdit {
    DBV_CLASS(TEdit, TCustomEdit)
public:
    explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
};

}  // namespace vcl
