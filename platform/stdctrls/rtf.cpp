#include "stdctrls/rtf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace vcl {

namespace {

// 0x80..0x9F of code page 1252 (the unassigned five keep their own value).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t Cp1252ToCodePoint(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
}

int CodePointToCp1252(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == cp) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 character at s[i]; an invalid byte is taken as code page 1252.
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n == 0) {
        ++i;
        return c;
    }
    if (n > 0 && i + size_t(n) < s.size()) {
        uint32_t cp = c & (0x3Fu >> n);
        bool ok = true;
        for (int k = 1; k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (ok) {
            i += size_t(n) + 1;
            return cp;
        }
    }
    ++i;
    return Cp1252ToCodePoint(c);
}

enum class TDest { Text, FontTable, ColorTable, Skip };

struct TState {
    TDest Dest = TDest::Text;
    TRtfCharFormat Format;
    int Uc = 1;           // characters after \uN that stand in for it
    int FontIndex = -1;   // the font-table entry being read
    bool FontChosen = false;  // \f or \plain gave the font (else the default font applies)
};

struct TFontEntry {
    int Number = 0;
    std::string Name;
    TFontPitch Pitch = fpDefault;
    bool NameDone = false;
};

class TRtfReader {
public:
    TRtfReader(std::string_view data, const TRtfCharFormat& defaults)
        : s_(data), defaults_(defaults) {}

    TRtfDocument Read() {
        doc_.Paragraphs.emplace_back();
        size_t i = s_.find('{');
        if (i == std::string_view::npos) return doc_;
        while (i < s_.size()) {
            char c = s_[i];
            if (overflow_ > 0) {
                // Inside groups nested too deep to keep: only their nesting is followed.
                if (c == '{') ++overflow_;
                if (c == '}') --overflow_;
                if (c == '\\') ++i;
                ++i;
                continue;
            }
            if (c == '{') {
                ++i;
                if (skipChars_ > 0) skipChars_ = 0;  // a group ends a \uN stand-in
                if (stack_.size() >= kMaxDepth) {
                    overflow_ = 1;
                    continue;
                }
                stack_.push_back(state_);
                ignorable_ = false;
                continue;
            }
            if (c == '}') {
                ++i;
                skipChars_ = 0;
                if (stack_.empty()) break;
                state_ = stack_.back();
                stack_.pop_back();
                if (stack_.empty()) break;  // the document's group closed
                continue;
            }
            if (c == '\\') {
                i = Control(i + 1);
                continue;
            }
            ++i;
            if (c == '\r' || c == '\n') continue;
            Char(static_cast<unsigned char>(c));
        }
        // A final \par closes the last paragraph rather than starting an empty one.
        if (doc_.Paragraphs.size() > 1 && doc_.Paragraphs.back().Runs.empty() && lastWasPar_)
            doc_.Paragraphs.pop_back();
        return doc_;
    }

private:
    size_t Control(size_t i) {
        if (i >= s_.size()) return i;
        char c = s_[i];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t b = i;
            while (i < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i])) && i - b < 32)
                ++i;
            std::string_view word = s_.substr(b, i - b);
            while (i < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i]))) ++i;
            bool hasParam = false, neg = false;
            long long param = 0;
            if (i < s_.size() && s_[i] == '-' && i + 1 < s_.size() &&
                std::isdigit(static_cast<unsigned char>(s_[i + 1]))) {
                neg = true;
                ++i;
            }
            while (i < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i]))) {
                if (param < 100000000) param = param * 10 + (s_[i] - '0');
                hasParam = true;
                ++i;
            }
            if (neg) param = -param;
            if (i < s_.size() && s_[i] == ' ') ++i;
            if (word == "bin" && hasParam) {
                // Raw bytes follow: skipped whatever the destination.
                size_t n = param > 0 ? size_t(param) : 0;
                return i + std::min(n, s_.size() - i);
            }
            Word(word, hasParam, int(param));
            return i;
        }
        ++i;
        switch (c) {
            case '\'': {
                if (i + 2 > s_.size()) return s_.size();
                int v = 0;
                for (int k = 0; k < 2; ++k) {
                    char h = s_[i + size_t(k)];
                    int d = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                            : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                            : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                     : -1;
                    if (d < 0) return i + size_t(k);
                    v = v * 16 + d;
                }
                Char(static_cast<unsigned char>(v));
                return i + 2;
            }
            case '*': ignorable_ = true; return i;
            case '\\':
            case '{':
            case '}': Char(static_cast<unsigned char>(c)); return i;
            case '~': Emit(0xA0); return i;
            case '_': Emit('-'); return i;
            case '-': return i;  // optional hyphen
            case '\r':
            case '\n': Word("par", false, 0); return i;
            case '\t': Emit('\t'); return i;
            default: return i;
        }
    }

    void Word(std::string_view w, bool hasParam, int p) {
        bool was = ignorable_;
        ignorable_ = false;
        // Destinations.
        static const char* const kSkip[] = {
            "stylesheet", "info",    "pict",      "object",    "header",     "headerl",
            "headerr",    "headerf", "footer",    "footerl",   "footerr",    "footerf",
            "footnote",   "shp",     "nonshppict", "xe",       "tc",         "txe",
            "listtable",  "listoverridetable", "revtbl", "rsidtbl", "generator", "themedata",
            "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "fldinst",
            "filetbl",    "annotation", "atnid", "atnauthor", "bkmkstart", "bkmkend",
            "template",   "userprops", "docvar", "pgdsctbl"};
        if (w == "fonttbl") {
            state_.Dest = TDest::FontTable;
            return;
        }
        if (w == "colortbl") {
            state_.Dest = TDest::ColorTable;
            colorStarted_ = false;
            return;
        }
        for (const char* k : kSkip)
            if (w == k) {
                state_.Dest = TDest::Skip;
                return;
            }
        if (was && !IsKnownWord(w)) {
            // An ignorable destination this reader does not know.
            state_.Dest = TDest::Skip;
            return;
        }
        if (state_.Dest == TDest::Skip) return;
        if (state_.Dest == TDest::FontTable) {
            FontWord(w, hasParam, p);
            return;
        }
        if (state_.Dest == TDest::ColorTable) {
            int v = std::clamp(p, 0, 255);
            if (w == "red") (color_ &= ~0xFF) |= v, colorStarted_ = true;
            if (w == "green") (color_ &= ~0xFF00) |= v << 8, colorStarted_ = true;
            if (w == "blue") (color_ &= ~0xFF0000) |= v << 16, colorStarted_ = true;
            return;
        }
        if (skipChars_ > 0) {
            // A control word stands in for a character of a \uN fallback.
            --skipChars_;
            return;
        }
        TRtfCharFormat& f = state_.Format;
        bool on = !hasParam || p != 0;
        auto style = [&](TFontStyle s, bool v) {
            if (v)
                f.Style.Include(s);
            else
                f.Style.Exclude(s);
        };
        if (w == "par" || w == "line") {
            lastWasPar_ = true;
            TAlignment a = doc_.Paragraphs.back().Alignment;
            doc_.Paragraphs.emplace_back();
            doc_.Paragraphs.back().Alignment = w == "line" ? a : align_;
        } else if (w == "pard") {
            align_ = taLeftJustify;
            SetAlign();
        } else if (w == "ql" || w == "qj") {
            align_ = taLeftJustify;
            SetAlign();
        } else if (w == "qc") {
            align_ = taCenter;
            SetAlign();
        } else if (w == "qr") {
            align_ = taRightJustify;
            SetAlign();
        } else if (w == "plain") {
            f = DefaultFormat();
            state_.FontChosen = true;
        } else if (w == "b") {
            style(fsBold, on);
        } else if (w == "i") {
            style(fsItalic, on);
        } else if (w == "strike" || w == "striked") {
            style(fsStrikeOut, on);
        } else if (w == "ulnone") {
            style(fsUnderline, false);
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" ||
                   w == "ulth" || w == "ulwave") {
            style(fsUnderline, on);
        } else if (w == "fs") {
            if (hasParam && p > 0) f.HalfPoints = std::min(p, 3276);
        } else if (w == "f") {
            if (const TFontEntry* e = Font(p)) {
                f.FontName = e->Name;
                f.Pitch = e->Pitch;
                state_.FontChosen = true;
            }
        } else if (w == "cf") {
            f.Color = p >= 0 && size_t(p) < colors_.size() ? colors_[size_t(p)] : clDefault;
        } else if (w == "deff") {
            deff_ = p;
        } else if (w == "uc") {
            state_.Uc = std::clamp(p, 0, 10);
        } else if (w == "u") {
            int cp = p < 0 ? p + 65536 : p;
            EmitUnicode(uint32_t(cp));
            skipChars_ = state_.Uc;
        } else if (w == "tab") {
            Emit('\t');
        } else if (w == "emdash") {
            Emit(0x2014);
        } else if (w == "endash") {
            Emit(0x2013);
        } else if (w == "bullet") {
            Emit(0x2022);
        } else if (w == "lquote") {
            Emit(0x2018);
        } else if (w == "rquote") {
            Emit(0x2019);
        } else if (w == "ldblquote") {
            Emit(0x201C);
        } else if (w == "rdblquote") {
            Emit(0x201D);
        }
    }

    static bool IsKnownWord(std::string_view w) {
        static const char* const kKnown[] = {"fonttbl", "colortbl", "u", "uc"};
        for (const char* k : kKnown)
            if (w == k) return true;
        return false;
    }

    void SetAlign() {
        // The paragraph being written takes the alignment while it is still empty.
        if (doc_.Paragraphs.back().Runs.empty()) doc_.Paragraphs.back().Alignment = align_;
    }

    void FontWord(std::string_view w, bool, int p) {
        if (w == "f") {
            fonts_.push_back({p, {}, fpDefault, false});
            state_.FontIndex = int(fonts_.size()) - 1;
            return;
        }
        if (state_.FontIndex < 0) return;
        TFontEntry& e = fonts_[size_t(state_.FontIndex)];
        if (w == "fprq") e.Pitch = p == 1 ? fpFixed : p == 2 ? fpVariable : fpDefault;
        if (w == "fmodern" && e.Pitch == fpDefault) e.Pitch = fpFixed;
    }

    const TFontEntry* Font(int number) const {
        for (const TFontEntry& e : fonts_)
            if (e.Number == number) return &e;
        return nullptr;
    }

    TRtfCharFormat DefaultFormat() const {
        TRtfCharFormat f;
        f.FontName = defaults_.FontName;
        f.Pitch = defaults_.Pitch;
        if (const TFontEntry* e = Font(deff_)) {
            f.FontName = e->Name;
            f.Pitch = e->Pitch;
        }
        return f;
    }

    void Char(unsigned char b) {
        if (state_.Dest == TDest::Skip) return;
        if (skipChars_ > 0) {
            --skipChars_;
            return;
        }
        if (state_.Dest == TDest::FontTable) {
            if (state_.FontIndex < 0) return;
            TFontEntry& e = fonts_[size_t(state_.FontIndex)];
            if (b == ';') {
                e.NameDone = true;
                return;
            }
            if (!e.NameDone && b >= 0x20 && (b != ' ' || !e.Name.empty()))
                AppendUtf8(e.Name, Cp1252ToCodePoint(b));
            return;
        }
        if (state_.Dest == TDest::ColorTable) {
            if (b == ';') {
                colors_.push_back(colorStarted_ ? TColor(color_) : clDefault);
                color_ = 0;
                colorStarted_ = false;
            }
            return;
        }
        Emit(Cp1252ToCodePoint(b));
    }

    void EmitUnicode(uint32_t cp) {
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            highSurrogate_ = cp;
            return;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (highSurrogate_) Emit(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (cp - 0xDC00));
            highSurrogate_ = 0;
            return;
        }
        highSurrogate_ = 0;
        Emit(cp);
    }

    void Emit(uint32_t cp) {
        if (state_.Dest != TDest::Text) return;
        if ((cp < 0x20 && cp != '\t') || cp == 0x7F) return;  // control characters are not text
        lastWasPar_ = false;
        TRtfParagraph& para = doc_.Paragraphs.back();
        // The font of text without \f or \plain is the document's default font.
        const TRtfCharFormat& f = state_.Format;
        const std::string* name = &f.FontName;
        TFontPitch pitch = f.Pitch;
        if (!state_.FontChosen) {
            const TFontEntry* e = Font(deff_);
            name = e ? &e->Name : &defaults_.FontName;
            pitch = e ? e->Pitch : defaults_.Pitch;
        }
        bool same = false;
        if (!para.Runs.empty()) {
            const TRtfCharFormat& r = para.Runs.back().Format;
            same = r.HalfPoints == f.HalfPoints && r.Color == f.Color && r.Style == f.Style &&
                   r.Pitch == pitch && r.FontName == *name;
        }
        if (!same) {
            TRtfCharFormat nf = f;
            nf.FontName = *name;
            nf.Pitch = pitch;
            para.Runs.push_back({{}, std::move(nf)});
        }
        AppendUtf8(para.Runs.back().Text, cp);
    }

    std::string_view s_;
    TRtfCharFormat defaults_;
    TRtfDocument doc_;
    TState state_;
    std::vector<TState> stack_;
    std::vector<TFontEntry> fonts_;
    std::vector<TColor> colors_;
    int32_t color_ = 0;
    bool colorStarted_ = false;
    int deff_ = 0;
    bool ignorable_ = false;
    int skipChars_ = 0;
    uint32_t highSurrogate_ = 0;
    TAlignment align_ = taLeftJustify;
    bool lastWasPar_ = false;
    static constexpr size_t kMaxDepth = 256;
    int overflow_ = 0;
};

}  // namespace

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Cp1252ToUtf8(std::string_view s) {
    std::string out;
    for (char c : s) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string TRtfParagraph::PlainText() const {
    std::string s;
    for (const TRtfRun& r : Runs) s += r.Text;
    return s;
}

std::string TRtfDocument::PlainText() const {
    std::string s;
    for (size_t i = 0; i < Paragraphs.size(); ++i) {
        if (i) s += "\r\n";
        s += Paragraphs[i].PlainText();
    }
    return s;
}

bool IsRtf(std::string_view data) {
    size_t i = data.find_first_not_of(" \t\r\n");
    return i != std::string_view::npos && data.substr(i, 5) == "{\\rtf";
}

TRtfDocument ReadRtf(std::string_view data, const TRtfCharFormat& defaults) {
    return TRtfReader(data, defaults).Read();
}

namespace {

void WriteText(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = DecodeUtf8(text, i);
        switch (cp) {
            case '\\': out += "\\\\"; continue;
            case '{': out += "\\{"; continue;
            case '}': out += "\\}"; continue;
            case '\t': out += "\\tab "; continue;
            default: break;
        }
        if (cp >= 0x20 && cp < 0x80) {
            out += char(cp);
            continue;
        }
        if (cp < 0x20) continue;  // other control characters have no place in the text
        int b = CodePointToCp1252(cp);
        char buf[24];
        if (b >= 0) {
            std::snprintf(buf, sizeof buf, "\\'%02x", b);
            out += buf;
            continue;
        }
        // \uN takes a signed 16-bit value; beyond the basic plane as a surrogate pair.
        auto u = [&](uint32_t v) {
            std::snprintf(buf, sizeof buf, "\\u%d?", int(int16_t(uint16_t(v))));
            out += buf;
        };
        if (cp >= 0x10000) {
            cp -= 0x10000;
            u(0xD800 + (cp >> 10));
            u(0xDC00 + (cp & 0x3FF));
        } else {
            u(cp);
        }
    }
}

}  // namespace

std::string WriteRtf(const TRtfDocument& doc) {
    struct FontKey {
        std::string Name;
        TFontPitch Pitch;
    };
    std::vector<FontKey> fonts;
    std::vector<TColor> colors;
    auto fontIndex = [&](const TRtfCharFormat& f) {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i].Name == f.FontName && fonts[i].Pitch == f.Pitch) return int(i);
        fonts.push_back({f.FontName, f.Pitch});
        return int(fonts.size()) - 1;
    };
    auto colorIndex = [&](TColor c) {
        if (c == clDefault) return 0;
        c = ColorToRGB(c);
        for (size_t i = 0; i < colors.size(); ++i)
            if (colors[i] == c) return int(i) + 1;
        colors.push_back(c);
        return int(colors.size());
    };
    std::string body;
    char buf[64];
    for (const TRtfParagraph& p : doc.Paragraphs) {
        body += "\\pard";
        if (p.Alignment == taCenter) body += "\\qc";
        if (p.Alignment == taRightJustify) body += "\\qr";
        for (const TRtfRun& r : p.Runs) {
            const TRtfCharFormat& f = r.Format;
            std::snprintf(buf, sizeof buf, "\\plain\\f%d\\fs%d", fontIndex(f), f.HalfPoints);
            body += buf;
            if (int ci = colorIndex(f.Color)) {
                std::snprintf(buf, sizeof buf, "\\cf%d", ci);
                body += buf;
            }
            if (f.Style.Contains(fsBold)) body += "\\b";
            if (f.Style.Contains(fsItalic)) body += "\\i";
            if (f.Style.Contains(fsUnderline)) body += "\\ul";
            if (f.Style.Contains(fsStrikeOut)) body += "\\strike";
            body += ' ';
            WriteText(body, r.Text);
        }
        body += "\\par\r\n";
    }
    if (fonts.empty()) fonts.push_back({"Arial", fpDefault});
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (size_t i = 0; i < fonts.size(); ++i) {
        const char* family = fonts[i].Pitch == fpFixed ? "fmodern" : "fnil";
        int prq = fonts[i].Pitch == fpFixed ? 1 : fonts[i].Pitch == fpVariable ? 2 : 0;
        std::snprintf(buf, sizeof buf, "{\\f%d\\%s\\fprq%d\\fcharset0 ", int(i), family, prq);
        out += buf;
        WriteText(out, fonts[i].Name);
        out += ";}";
    }
    out += "}\r\n{\\colortbl ;";
    for (TColor c : colors) {
        std::snprintf(buf, sizeof buf, "\\red%d\\green%d\\blue%d;", GetRValue(c), GetGValue(c),
                      GetBValue(c));
        out += buf;
    }
    out += "}\r\n\\viewkind4\\uc1\r\n";
    out += body;
    out += "}\r\n";
    return out;
}

}  // namespace vcl
