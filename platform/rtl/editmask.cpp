#include "rtl/editmask.h"

#include <cctype>

#include "rtl/datetime.h"

namespace vcl {

// ---- the mask ----

TEditMask::TEditMask(const std::string& s) {
    // The fields: pattern;save;blank (a ';' after a backslash belongs to the pattern).
    std::vector<size_t> semis;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == ';') semis.push_back(i);
    }
    std::string pattern = s;
    if (semis.size() >= 2) {
        size_t a = semis[semis.size() - 2], b = semis.back();
        pattern = s.substr(0, a);
        saveLiterals_ = s.substr(a + 1, b - a - 1) != "0";
        if (b + 1 < s.size()) blank_ = s[b + 1];
    } else if (semis.size() == 1) {
        pattern = s.substr(0, semis[0]);
        saveLiterals_ = s.substr(semis[0] + 1) != "0";
    }
    int cs = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        Pos p;
        switch (c) {
            case '!': reverse_ = true; continue;
            case '>':
                if (i + 1 < pattern.size() && pattern[i + 1] == '<') {
                    cs = 0;
                    ++i;
                } else {
                    cs = 1;
                }
                continue;
            case '<': cs = 2; continue;
            case '\\':
                if (++i >= pattern.size()) continue;
                p.Literal = pattern[i];
                break;
            case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': case '0': case '9':
            case '#':
                p.Kind = c;
                p.Case = cs;
                break;
            case ':': p.Literal = FormatSettings().TimeSeparator; break;
            case '/': p.Literal = FormatSettings().DateSeparator; break;
            case '_': p.Literal = ' '; break;
            default: p.Literal = c; break;
        }
        pos_.push_back(p);
    }
}

bool TEditMask::IsRequired(int i) const {
    char k = pos_[size_t(i)].Kind;
    return k == 'L' || k == 'A' || k == 'C' || k == '0';
}

char TEditMask::Accept(int i, char ch) const {
    const Pos& p = pos_[size_t(i)];
    unsigned char u = static_cast<unsigned char>(ch);
    if (p.Kind == 0 || u < 32 || u >= 127) return 0;
    if (p.Case == 1) u = static_cast<unsigned char>(std::toupper(u));
    if (p.Case == 2) u = static_cast<unsigned char>(std::tolower(u));
    bool ok = false;
    switch (p.Kind) {
        case 'L': case 'l': ok = std::isalpha(u); break;
        case 'A': case 'a': ok = std::isalnum(u); break;
        case 'C': case 'c': ok = true; break;
        case '0': case '9': ok = std::isdigit(u); break;
        case '#': ok = std::isdigit(u) || u == '+' || u == '-'; break;
        default: break;
    }
    return ok ? char(u) : 0;
}

std::string TEditMask::EmptyText() const {
    std::string s;
    for (const Pos& p : pos_) s += p.Kind ? blank_ : p.Literal;
    return s;
}

std::string TEditMask::EditTextFromText(const std::string& value) const {
    if (reverse_) {
        // Right-aligned input fills from the last position back: the value's last character
        // goes to the last editable position, its own copies of the literals (when literals
        // are saved) sit where the mask has them, and the missing optional characters are
        // blanks at the start. A value given with or without its literals loses nothing.
        std::string out(size_t(Length()), blank_);
        int j = int(value.size()) - 1;
        for (int i = Length() - 1; i >= 0; --i) {
            const Pos& p = pos_[size_t(i)];
            if (!p.Kind) {
                if (saveLiterals_ && j >= 0 && value[size_t(j)] == p.Literal) --j;
                out[size_t(i)] = p.Literal;
                continue;
            }
            char c = j >= 0 ? value[size_t(j--)] : blank_;
            char a = c == blank_ ? 0 : Accept(i, c);
            out[size_t(i)] = a ? a : blank_;
        }
        return out;
    }
    std::string out;
    size_t j = 0;
    for (int i = 0; i < Length(); ++i) {
        const Pos& p = pos_[size_t(i)];
        if (!p.Kind) {
            // The value's own copy of the literal (a value with the literals saved).
            if (saveLiterals_ && j < value.size() && value[j] == p.Literal) ++j;
            out += p.Literal;
            continue;
        }
        char c = j < value.size() ? value[j++] : blank_;
        char a = c == blank_ ? 0 : Accept(i, c);
        out += a ? a : blank_;
    }
    return out;
}

std::string TEditMask::TextFromEditText(const std::string& edit) const {
    std::string e = Normalize(edit);
    std::string out;
    bool any = false;
    for (int i = 0; i < Length(); ++i) {
        const Pos& p = pos_[size_t(i)];
        char c = e[size_t(i)];
        if (!p.Kind) {
            if (saveLiterals_) out += c;
            continue;
        }
        if (c == blank_) {
            out += ' ';
        } else {
            out += c;
            any = true;
        }
    }
    if (!any) return {};
    // The blanks of unfilled positions at either end are not part of the value.
    out.erase(out.find_last_not_of(' ') + 1);
    out.erase(0, out.find_first_not_of(' '));
    return out;
}

std::string TEditMask::Normalize(const std::string& edit) const {
    std::string out;
    for (int i = 0; i < Length(); ++i) {
        const Pos& p = pos_[size_t(i)];
        if (!p.Kind) {
            out += p.Literal;
            continue;
        }
        char c = size_t(i) < edit.size() ? edit[size_t(i)] : blank_;
        char a = c == blank_ ? 0 : Accept(i, c);
        out += a ? a : blank_;
    }
    return out;
}

int TEditMask::FirstMissing(const std::string& edit) const {
    std::string e = Normalize(edit);
    for (int i = 0; i < Length(); ++i)
        if (IsRequired(i) && e[size_t(i)] == blank_) return i;
    return -1;
}

std::string FormatMaskText(const std::string& editMask, const std::string& value) {
    TEditMask m(editMask);
    if (m.Empty()) return value;
    int editable = 0;
    for (int i = 0; i < m.Length(); ++i) editable += !m.IsLiteral(i);
    std::string text = value;
    int want = m.SaveLiterals() ? m.Length() : editable;
    if (m.Reverse() && int(text.size()) < want) text.insert(0, size_t(want - int(text.size())), ' ');
    // Unlike an edit text, a shown value keeps every character it has: one that does not fit
    // its position (stored before the mask was set, say) is shown as it is, and characters
    // beyond the mask follow it.
    std::string out;
    size_t j = 0;
    for (int i = 0; i < m.Length(); ++i) {
        if (m.IsLiteral(i)) {
            if (m.SaveLiterals() && j < text.size() && text[j] == m.Literal(i)) ++j;
            out += m.Literal(i);
            continue;
        }
        if (j >= text.size()) {
            out += ' ';
            continue;
        }
        char c = text[j++];
        char a = c == ' ' ? 0 : m.Accept(i, c);
        out += a ? a : c;
    }
    if (j < text.size()) out += text.substr(j);
    return out;
}

}  // namespace vcl
