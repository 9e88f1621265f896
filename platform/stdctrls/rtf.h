// Rich text: a document of paragraphs made of formatted runs, read from and written to RTF.
//
// The reader takes the subset word processors write for formatted text: the font table
// (names, pitch), the colour table, bold, italic, underline, strike-out, font size and colour,
// \plain, \pard with alignment, \par and \line, \tab and the typographic symbols, \uN (with
// \ucN) and \'hh escapes. Bytes and \'hh escapes are code page 1252 and become UTF-8. Unknown
// control words are ignored and unknown or ignorable destinations (\*, style sheets, pictures,
// headers, document information, \bin data) are skipped whole, so any input is read safely.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "classes/component.h"
#include "graphics/graphics.h"

namespace vcl {

struct TRtfCharFormat {
    std::string FontName;
    int HalfPoints = 24;  // the size in half points (RTF's unit)
    TColor Color = clDefault;  // clDefault: the automatic colour
    TFontStyles Style;
    TFontPitch Pitch = fpDefault;
    bool operator==(const TRtfCharFormat&) const = default;
};

struct TRtfRun {
    std::string Text;  // UTF-8, no line breaks
    TRtfCharFormat Format;
};

struct TRtfParagraph {
    TAlignment Alignment = taLeftJustify;
    std::vector<TRtfRun> Runs;
    std::string PlainText() const;
};

struct TRtfDocument {
    std::vector<TRtfParagraph> Paragraphs;
    // The paragraphs joined by CR LF.
    std::string PlainText() const;
};

// Whether data starts like an RTF document ("{\rtf", leading blanks allowed).
bool IsRtf(std::string_view data);
// Reads an RTF document. Text outside any format given by the document takes defaults (its
// FontName is used when the document names no font). Never throws on malformed input: what
// can be read is returned.
TRtfDocument ReadRtf(std::string_view data, const TRtfCharFormat& defaults = {});
// Writes the document as RTF (code page 1252 with \uN for other characters).
std::string WriteRtf(const TRtfDocument& doc);

// Code page 1252 to UTF-8, and one character of UTF-8 to code page 1252 (-1 when it has no
// place there).
std::string Cp1252ToUtf8(std::string_view s);
void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace vcl
