// The rich edit and its RTF: reading what word processors write, writing what they read,
// formatting the selection, and painting the styled runs.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "classes/streams.h"
#include "rtl/sysutils.h"
#include "stdctrls/richedit.h"
#include "support/paths.h"
#include "support/tempdir.h"
#include "text_test_util.h"

using namespace vcl;
using namespace win;

namespace {

std::string Fixture(const std::string& name) {
    return ReadFileBytes(dbvtest::SourceDir() + "/tests/platform/stdctrls/fixtures/" + name);
}

// The run of a paragraph holding text.
const TRtfRun* RunWith(const TRtfDocument& d, const std::string& text) {
    for (const auto& p : d.Paragraphs)
        for (const auto& r : p.Runs)
            if (r.Text.find(text) != std::string::npos) return &r;
    return nullptr;
}

// Documents equal in text, alignment and run formats (runs may split differently).
void ExpectSameDocument(const TRtfDocument& a, const TRtfDocument& b) {
    ASSERT_EQ(a.Paragraphs.size(), b.Paragraphs.size());
    for (size_t i = 0; i < a.Paragraphs.size(); ++i) {
        const auto& pa = a.Paragraphs[i];
        const auto& pb = b.Paragraphs[i];
        EXPECT_EQ(pa.PlainText(), pb.PlainText());
        EXPECT_EQ(pa.Alignment, pb.Alignment) << pa.PlainText();
        std::string fa, fb;  // one format per byte
        auto formats = [](const TRtfParagraph& p, std::vector<TRtfCharFormat>& out) {
            for (const auto& r : p.Runs) out.insert(out.end(), r.Text.size(), r.Format);
        };
        std::vector<TRtfCharFormat> va, vb;
        formats(pa, va);
        formats(pb, vb);
        EXPECT_TRUE(va == vb) << pa.PlainText();
    }
}

}  // namespace

TEST(RtfReader, ReadsWhatAPlainEditorWrites) {
    TRtfDocument d = ReadRtf(Fixture("editor_styles.rtf"));
    ASSERT_EQ(d.Paragraphs.size(), 3u);
    EXPECT_EQ(d.Paragraphs[0].PlainText(), "Plain bold italic under gone");
    EXPECT_EQ(d.Paragraphs[1].PlainText(), "Red big mono");
    EXPECT_EQ(d.Paragraphs[2].PlainText(), "Caf\xC3\xA9 \xE2\x82\xAC na\xC3\xAFve");
    EXPECT_EQ(d.Paragraphs[2].Alignment, taCenter);
    EXPECT_EQ(d.Paragraphs[0].Alignment, taLeftJustify);
    struct Expect {
        const char* text;
        TFontStyles style;
        int halfPoints;
        TColor color;
        const char* font;
        TFontPitch pitch;
    } runs[] = {
        {"Plain", {}, 22, clDefault, "Calibri", fpDefault},
        {"bold", {fsBold}, 22, clDefault, "Calibri", fpDefault},
        {"italic", {fsItalic}, 22, clDefault, "Calibri", fpDefault},
        {"under", {fsUnderline}, 22, clDefault, "Calibri", fpDefault},
        {"gone", {fsStrikeOut}, 22, clDefault, "Calibri", fpDefault},
        {"Red big", {}, 32, RGB(255, 0, 0), "Calibri", fpDefault},
        {"mono", {}, 22, clDefault, "Courier New", fpFixed},
    };
    for (const Expect& e : runs) {
        const TRtfRun* r = RunWith(d, e.text);
        ASSERT_NE(r, nullptr) << e.text;
        EXPECT_EQ(r->Format.Style, e.style) << e.text;
        EXPECT_EQ(r->Format.HalfPoints, e.halfPoints) << e.text;
        EXPECT_EQ(r->Format.Color, e.color) << e.text;
        EXPECT_EQ(r->Format.FontName, e.font) << e.text;
        EXPECT_EQ(r->Format.Pitch, e.pitch) << e.text;
    }
}

TEST(RtfReader, ReadsWhatAWordProcessorWrites) {
    // Style sheet, document information, page styles and ignorable groups are skipped;
    // the text sits in groups after \pard\plain.
    TRtfDocument d = ReadRtf(Fixture("writer_styles.rtf"));
    ASSERT_EQ(d.Paragraphs.size(), 2u);
    EXPECT_EQ(d.Paragraphs[0].PlainText(), "Centred bold");
    EXPECT_EQ(d.Paragraphs[0].Alignment, taCenter);
    EXPECT_EQ(d.Paragraphs[1].PlainText(),
              "Green italic and mono \xE2\x80\x9Cquoted\xE2\x80\x9D \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(d.Paragraphs[1].Alignment, taLeftJustify);
    const TRtfRun* bold = RunWith(d, "Centred");
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->Format.Style, TFontStyles{fsBold});
    EXPECT_EQ(bold->Format.FontName, "Liberation Serif");
    const TRtfRun* green = RunWith(d, "italic");
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->Format.Color, RGB(0, 128, 0));
    EXPECT_EQ(green->Format.Style, TFontStyles{fsItalic});
    const TRtfRun* mono = RunWith(d, "mono");
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->Format.FontName, "Liberation Mono");
    EXPECT_EQ(mono->Format.Pitch, fpFixed);
    EXPECT_EQ(mono->Format.HalfPoints, 20);
    EXPECT_EQ(RunWith(d, "and")->Format.Style, TFontStyles{});  // the group ended the italic
}

TEST(RtfReader, UnknownAndMalformedInputIsReadSafely) {
    struct Case {
        const char* name;
        std::string rtf, text;
    } cases[] = {
        {"unknown words", "{\\rtf1\\foo12\\barbaz-3 a\\zz b}", "ab"},  // spaces delimit
        {"unknown ignorable group", "{\\rtf1 a{\\*\\mystery {nested}{\\b x}}b}", "ab"},
        {"unknown plain group keeps text", "{\\rtf1 a{\\mystery b}c}", "abc"},
        {"escaped braces", "{\\rtf1 \\{x\\}\\\\}", "{x}\\"},
        {"binary data", std::string("{\\rtf1 a\\bin4 {}\\} b}"), "a b"},
        {"unbalanced close", "{\\rtf1 a}}}} b", "a"},
        {"unclosed", "{\\rtf1 a{\\b b", "ab"},
        {"truncated escape", "{\\rtf1 a\\'", "a"},
        {"bad hex", "{\\rtf1 a\\'zzb}", "azzb"},
        {"stand-in skipped", "{\\rtf1\\uc2 \\u233XYz}", "\xC3\xA9z"},
        {"negative unicode", "{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8694?}", "\xF0\x9F\x98\x8A"},
        {"huge parameter", "{\\rtf1\\fs99999999999999 a\\bin99999999999}", "a"},
        {"raw 1252 byte", "{\\rtf1 \x80 x}", "\xE2\x82\xAC x"},
        {"symbols", "{\\rtf1 a\\emdash b\\~c\\tab d}", "a\xE2\x80\x94" "b\xC2\xA0" "c\td"},
    };
    for (const Case& c : cases) {
        TRtfDocument d = ReadRtf(c.rtf);
        EXPECT_EQ(d.PlainText(), c.text) << c.name;
    }
    // Nesting deeper than any document has is followed without growing without bound.
    std::string deep = "{\\rtf1 a" + std::string(100000, '{') + "x" + std::string(100000, '}') + "b}";
    EXPECT_EQ(ReadRtf(deep).PlainText(), "ab");
    EXPECT_FALSE(IsRtf("plain text"));
    EXPECT_TRUE(IsRtf("  {\\rtf1}"));
}

TEST(RtfWriter, WrittenDocumentsReadBackTheSame) {
    for (const char* name : {"editor_styles.rtf", "writer_styles.rtf"}) {
        TRtfDocument d = ReadRtf(Fixture(name));
        std::string written = WriteRtf(d);
        ExpectSameDocument(ReadRtf(written), d);
    }
    // Characters outside code page 1252, braces, backslashes and an empty last paragraph.
    TRtfDocument d;
    d.Paragraphs.resize(3);
    TRtfCharFormat f;
    f.FontName = "Sans";
    d.Paragraphs[0].Runs.push_back({"\xE4\xB8\xAD {x} \\ \xF0\x9F\x98\x8A \xE2\x82\xAC\t.", f});
    d.Paragraphs[1].Runs.push_back({"second", f});
    std::string w = WriteRtf(d);
    for (unsigned char ch : w) EXPECT_LT(ch, 0x80);  // 7-bit output
    ExpectSameDocument(ReadRtf(w), d);
}

TEST_F(TextTest, SelAttributesFormatTheSelectionAndReadBack) {
    auto* r = Add<TRichEdit>(10, 10, 300, 120);
    r->SetText("plain bold tail");
    r->SetSelStart(6);
    r->SetSelLength(4);
    TTextAttributes* a = r->GetSelAttributes();
    a->SetStyle(a->GetStyle() + TFontStyles{fsBold});
    a->SetColor(clRed);
    a->SetName("Courier New");
    a->SetPitch(fpFixed);
    a->SetSize(14);
    EXPECT_EQ(a->GetStyle(), TFontStyles{fsBold});
    EXPECT_EQ(a->GetColor(), clRed);
    EXPECT_EQ(a->GetName(), "Courier New");
    EXPECT_EQ(a->GetPitch(), fpFixed);
    EXPECT_EQ(a->GetSize(), 14);
    EXPECT_EQ(a->GetHeight(), 19);
    a->SetHeight(32);
    EXPECT_EQ(a->GetSize(), 24);
    // Attributes and fonts copy into each other (a font dialog's round trip).
    TOwned<TFont> font = MakeOwned<TFont>();
    font->Assign(a);
    EXPECT_EQ(font->GetName(), "Courier New");
    EXPECT_EQ(font->GetSize(), 24);
    EXPECT_EQ(font->GetColor(), clRed);
    font->SetStyle({fsBold});
    font->SetSize(12);
    a->Assign(font.get());
    EXPECT_EQ(a->GetSize(), 12);
    // Only the selection changed.
    EXPECT_EQ(r->FormatAt(5).Style, TFontStyles{});
    EXPECT_EQ(r->FormatAt(10).Style, TFontStyles{});
    EXPECT_EQ(r->FormatAt(9).Style, TFontStyles{fsBold});
    // Toggling one style keeps the others.
    a->SetStyle(a->GetStyle() + TFontStyles{fsItalic, fsUnderline, fsStrikeOut});
    a->SetStyle(a->GetStyle() - TFontStyles{fsUnderline});
    EXPECT_EQ(r->FormatAt(6).Style, (TFontStyles{fsBold, fsItalic, fsStrikeOut}));

    // Typing continues the format before the caret; a format chosen with no selection is
    // what the next typed text takes.
    r->SetFocus();
    r->SetSelStart(10);
    vt::TypeText("er");
    EXPECT_EQ(r->GetText(), "plain bolder tail");
    EXPECT_EQ(r->FormatAt(11).Style, (TFontStyles{fsBold, fsItalic, fsStrikeOut}));
    r->SetSelStart(int(r->GetText().size()));
    a->SetStyle({fsUnderline});
    vt::TypeText("!");
    EXPECT_EQ(r->FormatAt(int(r->GetText().size()) - 1).Style, TFontStyles{fsUnderline});
    EXPECT_EQ(r->FormatAt(int(r->GetText().size()) - 2).Style, TFontStyles{});
    // Deleting text moves the formats with it.
    r->SetSelStart(0);
    r->SetSelLength(6);
    vt::PressKey(VK_DELETE);
    EXPECT_EQ(r->GetText(), "bolder tail!");
    EXPECT_EQ(r->FormatAt(0).Style, (TFontStyles{fsBold, fsItalic, fsStrikeOut}));
    EXPECT_EQ(r->FormatAt(6).Style, TFontStyles{});
    // Undo brings the text back with its formats.
    vt::TypeText("\x1A");
    EXPECT_EQ(r->GetText(), "plain bolder tail!");
    EXPECT_EQ(r->FormatAt(6).Style, (TFontStyles{fsBold, fsItalic, fsStrikeOut}));
    EXPECT_EQ(r->FormatAt(0).Style, TFontStyles{});
}

TEST_F(TextTest, LinesStreamAsRtfKeepingTheSelection) {
    auto* r = Add<TRichEdit>(10, 10, 300, 120);
    r->GetLines()->SetText("Title\nbody text\n");
    r->SetSelStart(0);
    r->SetSelLength(5);
    r->GetSelAttributes()->SetStyle({fsBold});
    r->GetSelAttributes()->SetColor(clBlue);
    TStringStream out;
    r->GetLines()->SaveToStream(out);
    EXPECT_TRUE(IsRtf(out.DataString()));
    EXPECT_NE(out.DataString().find("\\b"), std::string::npos);

    auto* back = Add<TRichEdit>(10, 140, 300, 120);
    back->SetText("0123456789");
    back->SetSelStart(3);
    back->SetSelLength(2);
    TStringStream in(out.DataString());
    back->GetLines()->LoadFromStream(in);
    EXPECT_EQ(back->GetText(), "Title\r\nbody text\r\n");
    EXPECT_EQ(back->GetSelStart(), 3);
    EXPECT_EQ(back->GetSelLength(), 2);
    ExpectSameDocument(back->GetDocument(), r->GetDocument());
    EXPECT_EQ(back->FormatAt(0).Color, clBlue);

    // PlainText: the lines are text both ways; RTF source then stays as typed.
    back->SetPlainText(true);
    TStringStream plain;
    back->GetLines()->SaveToStream(plain);
    EXPECT_EQ(plain.DataString(), "Title\nbody text\n");
    TStringStream src("{\\rtf1 x}");
    back->GetLines()->LoadFromStream(src);
    EXPECT_EQ(back->GetText(), "{\\rtf1 x}");
    // A stream that is not RTF loads as text even without PlainText.
    back->SetPlainText(false);
    TStringStream txt("just text");
    back->GetLines()->LoadFromStream(txt);
    EXPECT_EQ(back->GetText(), "just text");
}

TEST_F(TextTest, StyledRunsArePaintedWithTheirFonts) {
    auto* r = Add<TRichEdit>(10, 10, 300, 120);
    r->SetRtf("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue255;}\\f0\\fs20 "
              "plain \\b bold\\b0  \\cf1\\fs40 big}");
    TCanvasLog log = vt::PaintLog(r);
    const TCanvasOp *plain = nullptr, *bold = nullptr, *big = nullptr;
    for (const auto& op : log) {
        if (op.Kind != ckTextOut) continue;
        if (op.Text == "plain ") plain = &op;
        if (op.Text == "bold") bold = &op;
        if (op.Text == "big") big = &op;
    }
    ASSERT_TRUE(plain && bold && big);
    EXPECT_EQ(bold->FontStyle, TFontStyles{fsBold});
    EXPECT_EQ(plain->FontStyle, TFontStyles{});
    EXPECT_EQ(big->FontColor, RGB(0, 0, 255));
    EXPECT_GT(std::abs(big->FontHeight), std::abs(plain->FontHeight));
    EXPECT_GT(bold->Pt.X, plain->Pt.X);
    EXPECT_GT(big->Pt.X, bold->Pt.X);
    // The runs share the row's bottom: the big run starts higher.
    EXPECT_LT(big->Pt.Y, plain->Pt.Y);
}

TEST_F(TextTest, ADocumentConvertedByAWordProcessorReadsBack) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soffice is not installed";
    // The suite can be installed without its word processor (e.g. only for its database
    // drivers); it then cannot load the document at all.
    if (access("/usr/lib/libreoffice/program/libswlo.so", F_OK) != 0)
        GTEST_SKIP() << "soffice is installed without its word processor";
    dbvtest::TTempDir dir;
    auto* r = Add<TRichEdit>(10, 10, 300, 120);
    r->GetLines()->SetText("Heading\nCaf\xC3\xA9 and more\n");
    r->SetSelStart(0);
    r->SetSelLength(7);
    r->GetSelAttributes()->SetStyle({fsBold, fsUnderline});
    r->GetLines()->SaveToFile(dir / "in.rtf");
    std::string cmd = "cd '" + dir.Path() + "' && mkdir -p out && HOME='" + dir.Path() +
                      "' soffice --headless --convert-to rtf --outdir out in.rtf >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string converted = ReadFileBytes(dir / "out/in.rtf");
    ASSERT_TRUE(IsRtf(converted));
    TRtfDocument d = ReadRtf(converted);
    ASSERT_GE(d.Paragraphs.size(), 2u);
    EXPECT_EQ(d.Paragraphs[0].PlainText(), "Heading");
    EXPECT_EQ(d.Paragraphs[1].PlainText(), "Caf\xC3\xA9 and more");
    const TRtfRun* h = RunWith(d, "Heading");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Format.Style, (TFontStyles{fsBold, fsUnderline}));
    EXPECT_EQ(RunWith(d, "more")->Format.Style, TFontStyles{});
}

TEST_F(TextTest, ParagraphAlignmentIsKeptShownAndSaved) {
    auto* r = Add<TRichEdit>(10, 10, 300, 120);
    TStringStream in(Fixture("writer_styles.rtf"));
    r->GetLines()->LoadFromStream(in);
    EXPECT_EQ(r->GetParagraphAlignment(0), taCenter);
    EXPECT_EQ(r->GetParagraphAlignment(1), taLeftJustify);
    // Shown centred: the first line starts well right of the left edge.
    int x0 = -1, x1 = -1;
    for (const auto& op : vt::PaintLog(r)) {
        if (op.Kind != ckTextOut) continue;
        if (op.Text.find("Centred") == 0) x0 = op.Pt.X;
        if (op.Text.find("Green") == 0) x1 = op.Pt.X;
    }
    EXPECT_GT(x0, x1 + 40);
    // A new line typed in a centred paragraph is centred too; Paragraph sets the selection's.
    r->SetFocus();
    r->SetSelStart(7);
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(r->GetLines()->Strings(1), " bold");
    EXPECT_EQ(r->GetParagraphAlignment(1), taCenter);
    EXPECT_EQ(r->GetParagraphAlignment(2), taLeftJustify);
    r->SetSelStart(int(r->GetText().size()) - 2);
    r->GetParagraph()->SetAlignment(taRightJustify);
    EXPECT_EQ(r->GetParagraph()->GetAlignment(), taRightJustify);
    TStringStream out;
    r->GetLines()->SaveToStream(out);
    TRtfDocument d = ReadRtf(out.DataString());
    ASSERT_EQ(d.Paragraphs.size(), 3u);
    EXPECT_EQ(d.Paragraphs[0].Alignment, taCenter);
    EXPECT_EQ(d.Paragraphs[1].Alignment, taCenter);
    EXPECT_EQ(d.Paragraphs[2].Alignment, taRightJustify);
    // Joining two lines keeps the first one's alignment; undo brings the second back.
    r->SetSelStart(r->LineIndex(2));
    vt::PressKey(VK_BACK);
    EXPECT_EQ(r->GetLines()->GetCount(), 2);
    EXPECT_EQ(r->GetParagraphAlignment(1), taCenter);
    vt::TypeText("\x1A");
    EXPECT_EQ(r->GetParagraphAlignment(2), taRightJustify);
    EXPECT_EQ(r->GetLines()->GetCount(), 3);
}

TEST_F(TextTest, DefAttributesAreTheFontOfUnformattedText) {
    auto* r = Add<TRichEdit>(10, 10, 300, 120);
    r->SetText("plain text");
    r->SetSelStart(0);
    r->SetSelLength(5);
    r->GetSelAttributes()->SetStyle({fsItalic});
    r->GetDefAttributes()->SetName("Courier New");
    r->GetDefAttributes()->SetSize(16);
    EXPECT_EQ(r->GetFont()->GetName(), "Courier New");
    EXPECT_EQ(r->GetFont()->GetSize(), 16);
    // Unformatted text follows the font; formatted text keeps its own format.
    EXPECT_EQ(r->FormatAt(6).FontName, "Courier New");
    EXPECT_EQ(r->FormatAt(6).HalfPoints, 32);
    EXPECT_EQ(r->FormatAt(0).Style, TFontStyles{fsItalic});
    EXPECT_NE(r->FormatAt(0).FontName, "Courier New");
}
