// The local SQL's lexer and recursive-descent parser.
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "bde/expr.h"
#include "bde/sql_internal.h"

namespace bde {

// Keeps the bare message in reason_ while the base error's text gets " at line L, column C"
// appended, so a caller can read either the plain reason or the located one, along with the byte
// offset.
ESqlError::ESqlError(DBIResult code, const std::string& message, int offset, int line, int column)
    : vcl::EDBEngineError(code, message + " at line " + std::to_string(line) + ", column " + std::to_string(column)),
      reason_(message), offset_(offset), line_(line), column_(column) {}

namespace sql {

void Fail(std::string_view text, int offset, DBIResult code, const std::string& message) {
    if (offset < 0) offset = 0;
    if (size_t(offset) > text.size()) offset = int(text.size());
    int line = 1, column = 1;
    for (int i = 0; i < offset; ++i) {
        if (text[size_t(i)] == '\n') {
            ++line;
            column = 1;
        } else if ((uint8_t(text[size_t(i)]) & 0xC0) != 0x80) {
            ++column;  // columns count characters, not UTF-8 continuation bytes
        }
    }
    throw ESqlError(code, message, offset, line, column);
}

namespace {

// End is the kind of the sentinel token that closes every token list Run returns.
enum class TTok { End, Ident, QuotedIdent, String, Number, Param, Symbol };

// Pos and End are byte offsets into the statement text, with End exclusive. The parser uses them
// for error positions and to test whether two tokens touch.
struct TToken {
    TTok Kind = TTok::End;
    std::string Text;  // identifier (as written), string value, number text, param name, symbol
    int Pos = 0, End = 0;
};

// Bytes are cast to uint8_t before the ctype calls, because passing a negative char to them is
// undefined. The '$' sign may appear only after the first character of a name.
bool IsIdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '$'; }

// Each pair of bytes is compared after toupper, so strings of different byte lengths never match.
bool EqNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

// Takes its argument by value and returns the upper-cased copy.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// Splits the whole statement into tokens in one pass. The cursor i_ only moves forward, and any
// malformed token ends the run through Fail with the position of that token.
class TLexer {
public:
    explicit TLexer(std::string_view text) : text_(text) {}

    // The returned list always ends with exactly one End token whose Pos and End are the text
    // length, after trailing blanks and comments. Empty or blank-only input yields just that
    // token.
    std::vector<TToken> Run() {
        std::vector<TToken> out;
        for (;;) {
            SkipBlanks();
            TToken t;
            t.Pos = int(i_);
            if (i_ >= text_.size()) {
                t.End = t.Pos;
                out.push_back(t);
                return out;
            }
            char c = text_[i_];
            // Identifiers keep their case as written; keywords are matched later with EqNoCase.
            if (IsIdentStart(c)) {
                while (i_ < text_.size() && IsIdentChar(text_[i_])) ++i_;
                t.Kind = TTok::Ident;
                t.Text = std::string(text_.substr(size_t(t.Pos), i_ - size_t(t.Pos)));
            } else if (c == '"' || c == '[') {
                char close = c == '"' ? '"' : ']';
                ++i_;
                for (;;) {
                    if (i_ >= text_.size()) Fail(text_, t.Pos, DBIERR_SQLSYNTAX, "Unterminated quoted name");
                    if (text_[i_] == close) {
                        if (close == '"' && i_ + 1 < text_.size() && text_[i_ + 1] == '"') {
                            t.Text += '"';
                            i_ += 2;
                            continue;
                        }
                        ++i_;
                        break;
                    }
                    t.Text += text_[i_++];
                }
                // Rejects "" and []. A doubled quote inside, as in """", gives a one-character
                // name and is accepted.
                if (t.Text.empty()) Fail(text_, t.Pos, DBIERR_SQLSYNTAX, "Empty quoted name");
                t.Kind = TTok::QuotedIdent;
            } else if (c == '\'') {
                ++i_;
                for (;;) {
                    if (i_ >= text_.size()) Fail(text_, t.Pos, DBIERR_SQLSYNTAX, "Unterminated string");
                    if (text_[i_] == '\'') {
                        if (i_ + 1 < text_.size() && text_[i_ + 1] == '\'') {
                            t.Text += '\'';
                            i_ += 2;
                            continue;
                        }
                        ++i_;
                        break;
                    }
                    t.Text += text_[i_++];
                }
                t.Kind = TTok::String;
            } else if (std::isdigit(uint8_t(c)) || (c == '.' && i_ + 1 < text_.size() && std::isdigit(uint8_t(text_[i_ + 1])))) {
                while (i_ < text_.size() && std::isdigit(uint8_t(text_[i_]))) ++i_;
                if (i_ < text_.size() && text_[i_] == '.') {
                    ++i_;
                    while (i_ < text_.size() && std::isdigit(uint8_t(text_[i_]))) ++i_;
                }
                // The exponent is taken only if digits follow the 'e' and its optional sign.
                // Otherwise i_ stays on the 'e', and the check below rejects it because 'e' is an
                // identifier character. Example: "1e+5" is one number, but "1e" fails at the 'e'.
                if (i_ < text_.size() && (text_[i_] == 'e' || text_[i_] == 'E')) {
                    size_t j = i_ + 1;
                    if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
                    if (j < text_.size() && std::isdigit(uint8_t(text_[j]))) {
                        i_ = j;
                        while (i_ < text_.size() && std::isdigit(uint8_t(text_[i_]))) ++i_;
                    }
                }
                // Stops text like 12abc from lexing silently as a number followed by an
                // identifier.
                if (i_ < text_.size() && IsIdentChar(text_[i_])) Fail(text_, int(i_), DBIERR_SQLSYNTAX, "Invalid number");
                t.Kind = TTok::Number;
                t.Text = std::string(text_.substr(size_t(t.Pos), i_ - size_t(t.Pos)));
            } else if (c == ':') {
                ++i_;
                if (i_ >= text_.size() || !IsIdentStart(text_[i_]))
                    Fail(text_, t.Pos, DBIERR_SQLSYNTAX, "Expected a parameter name after ':'");
                size_t s = i_;
                while (i_ < text_.size() && IsIdentChar(text_[i_])) ++i_;
                t.Kind = TTok::Param;
                t.Text = std::string(text_.substr(s, i_ - s));
            } else {
                // Two-character operators are tried first, so "<=" is not split into '<' and '='.
                // None of them is a prefix of another, so at most one can match.
                static const char* two[] = {"<>", "<=", ">=", "!=", "||"};
                t.Kind = TTok::Symbol;
                for (const char* s : two)
                    if (text_.substr(i_, 2) == s) t.Text = s;
                if (t.Text.empty()) {
                    // A lone '|' or '!' is not in this list and is rejected, even though "||" and
                    // "!=" are valid.
                    if (std::string_view("(),.*=<>+-/;").find(c) == std::string_view::npos)
                        Fail(text_, t.Pos, DBIERR_SQLSYNTAX,
                             "Unexpected character '" + PrintableText(std::string_view(&text_[i_], 1)) + "'");
                    t.Text = std::string(1, c);
                }
                // Advances by the symbol's length, one or two bytes.
                i_ += t.Text.size();
            }
            t.End = int(i_);
            out.push_back(std::move(t));
        }
    }

private:
    void SkipBlanks() {
        for (;;) {
            while (i_ < text_.size() && std::isspace(uint8_t(text_[i_]))) ++i_;
            // At the end of the text, substr gives an empty view, so the comparison just fails
            // there.
            if (text_.substr(i_, 2) == "--") {
                while (i_ < text_.size() && text_[i_] != '\n') ++i_;
                continue;
            }
            if (text_.substr(i_, 2) == "/*") {
                size_t e = text_.find("*/", i_ + 2);
                if (e == std::string_view::npos) Fail(text_, int(i_), DBIERR_SQLSYNTAX, "Unterminated comment");
                i_ = e + 2;
                continue;
            }
            return;
        }
    }

    std::string_view text_;
    size_t i_ = 0;
};

// Words that end an expression or a clause; never taken as column names when bare.
bool IsReserved(std::string_view w) {
    static const char* words[] = {"SELECT", "FROM",  "WHERE",  "GROUP", "BY",     "HAVING", "ORDER", "ASC",
                                  "DESC",   "AND",   "OR",     "NOT",   "NULL",   "IS",     "IN",    "BETWEEN",
                                  "LIKE",   "AS",    "INSERT", "INTO",  "VALUES", "UPDATE", "SET",   "DELETE",
                                  "CREATE", "TABLE", "DROP",   "INDEX", "ON",     "UNIQUE", "DISTINCT"};
    for (const char* k : words)
        if (EqNoCase(w, k)) return true;
    return false;
}

// Recursive-descent parser over the token list. p_ is the cursor, depth_ counts nested recursion
// for the depth limit, and stmt_ points at the statement being built so that parameters can be
// recorded on it. Statement is meant to be called once per parser.
class TParser {
public:
    // Lexing runs in the constructor, so lexer errors are thrown before any parsing starts.
    explicit TParser(std::string_view text) : text_(text), toks_(TLexer(text).Run()) {}

    // Chooses the statement form by its first keyword. After the body, one optional ';' is allowed
    // and anything else is an error, so "SELECT a FROM t; SELECT b FROM t" fails at the second
    // SELECT.
    std::unique_ptr<TStmt> Statement() {
        auto s = std::make_unique<TStmt>();
        s->Text = std::string(text_);
        stmt_ = s.get();
        // References into toks_ stay valid after Advance, because the vector is never changed
        // after construction.
        const TToken& t = Peek();
        if (IsWord("CREATE")) {
            Advance();
            if (IsWord("TABLE")) {
                Advance();
                CreateTable(*s);
            } else {
                if (IsWord("UNIQUE")) {
                    Advance();
                    s->Unique = true;
                }
                // Any word after CREATE other than TABLE, UNIQUE INDEX or INDEX reports "Expected
                // TABLE or INDEX", and so does CREATE UNIQUE TABLE.
                ExpectWord("INDEX", "TABLE or INDEX");
                CreateIndex(*s);
            }
        } else if (IsWord("DROP")) {
            Advance();
            if (IsWord("TABLE")) {
                Advance();
                s->Kind = TStmtKind::DropTable;
                s->Table = TableName();
            } else {
                ExpectWord("INDEX", "TABLE or INDEX");
                DropIndex(*s);
            }
        } else if (IsWord("INSERT")) {
            Advance();
            Insert(*s);
        } else if (IsWord("UPDATE")) {
            Advance();
            Update(*s);
        } else if (IsWord("DELETE")) {
            Advance();
            ExpectWord("FROM", "FROM");
            s->Kind = TStmtKind::Delete;
            s->Table = TableName();
            if (AcceptWord("WHERE")) s->Where = Expr();
        } else if (IsWord("SELECT")) {
            Advance();
            Select(*s);
        } else {
            Fail(text_, t.Pos, DBIERR_SQLSYNTAX,
                 t.Kind == TTok::End ? "Empty statement" : "Expected a statement, found " + Describe(t));
        }
        AcceptSymbol(";");
        if (Peek().Kind != TTok::End) Fail(text_, Peek().Pos, DBIERR_SQLSYNTAX, "Unexpected " + Describe(Peek()) + " after the statement");
        return s;
    }

private:
    // ---- tokens ----
    const TToken& Peek(size_t ahead = 0) const { return toks_[std::min(p_ + ahead, toks_.size() - 1)]; }
    // Never moves past the End sentinel, so repeated calls at the end keep returning it. Peek
    // clamps its look-ahead the same way.
    const TToken& Advance() {
        const TToken& t = toks_[p_];
        if (p_ + 1 < toks_.size()) ++p_;
        return t;
    }
    // Only unquoted identifiers count as keywords, so "SELECT" written in double quotes is always
    // a name.
    bool IsWord(const char* w, size_t ahead = 0) const {
        return Peek(ahead).Kind == TTok::Ident && EqNoCase(Peek(ahead).Text, w);
    }
    bool IsSymbol(const char* s) const { return Peek().Kind == TTok::Symbol && Peek().Text == s; }
    bool AcceptWord(const char* w) {
        if (!IsWord(w)) return false;
        Advance();
        return true;
    }
    bool AcceptSymbol(const char* s) {
        if (!IsSymbol(s)) return false;
        Advance();
        return true;
    }
    // what is the text placed after "Expected" in the error message.
    void ExpectWord(const char* w, const std::string& what) {
        if (!AcceptWord(w)) Expected(what);
    }
    void ExpectSymbol(const char* s) {
        if (!AcceptSymbol(s)) Expected(std::string("'") + s + "'");
    }
    // Reports at the current token, so the error points at what was found rather than at what came
    // before it.
    [[noreturn]] void Expected(const std::string& what) const {
        Fail(text_, Peek().Pos, DBIERR_SQLSYNTAX, "Expected " + what + ", found " + Describe(Peek()));
    }
    // A string's contents are never shown in a message, only the words "a string".
    static std::string Describe(const TToken& t) {
        switch (t.Kind) {
            case TTok::End: return "the end of the statement";
            case TTok::String: return "a string";
            case TTok::Number: return "the number " + t.Text;
            case TTok::Param: return "the parameter :" + t.Text;
            case TTok::QuotedIdent: return "\"" + PrintableText(t.Text) + "\"";
            default: return "'" + PrintableText(t.Text) + "'";
        }
    }

    // A name: an identifier that is not a reserved word, or a quoted name.
    TNamePos Name(const std::string& what) {
        // Expected throws, so control never reaches the end of the function without returning.
        const TToken& t = Peek();
        if (t.Kind == TTok::QuotedIdent || (t.Kind == TTok::Ident && !IsReserved(t.Text))) {
            Advance();
            return {t.Text, t.Pos};
        }
        Expected(what);
    }
    TNamePos TableName() {
        const TToken& t = Peek();
        if (t.Kind == TTok::String) {  // 'CUST.DBF' is taken as a table name too
            Advance();
            return {t.Text, t.Pos};
        }
        TNamePos n = Name("a table name");
        // A bare name may carry its extension: CUST.DBF
        if (t.Kind == TTok::Ident && IsSymbol(".") && Peek(1).Kind == TTok::Ident && Peek(1).Pos == Peek().End) {
            Advance();
            n.Name += "." + Advance().Text;
        }
        return n;
    }
    // Needs a Number token whose whole text from_chars consumes, so "10.5" or "1e3" fail: parsing
    // stops at the '.' or the 'e'. A minus sign is never part of a Number token, so negative
    // arguments are refused here too.
    int Integer(const char* what) {
        const TToken& t = Peek();
        int v = 0;
        if (t.Kind != TTok::Number || std::from_chars(t.Text.data(), t.Text.data() + t.Text.size(), v).ptr != t.Text.data() + t.Text.size())
            Expected(what);
        Advance();
        return v;
    }

    // ---- statements ----
    void CreateTable(TStmt& s) {
        s.Kind = TStmtKind::CreateTable;
        s.Table = TableName();
        ExpectSymbol("(");
        for (;;) {
            // PRIMARY KEY (columns), among the columns
            if (Peek().Kind == TTok::Ident && Upper(Peek().Text) == "PRIMARY" && Peek(1).Kind == TTok::Ident &&
                Upper(Peek(1).Text) == "KEY") {
                // A second PRIMARY KEY is reported at its own position.
                if (!s.PrimaryKey.empty()) Fail(text_, Peek().Pos, DBIERR_SQLSYNTAX, "A table has one primary key");
                Advance();
                Advance();
                ExpectSymbol("(");
                do s.PrimaryKey.push_back(Name("a column name")); while (AcceptSymbol(","));
                ExpectSymbol(")");
                if (AcceptSymbol(",")) continue;
                if (AcceptSymbol(")")) break;
                Expected("',' or ')'");
            }
            TColumnDefAst c;
            c.Name = Name("a column name");
            // The type must be an unquoted identifier. A column name followed directly by ',' or
            // ')' is reported at the column name.
            const TToken& t = Peek();
            if (t.Kind != TTok::Ident)
                Fail(text_, c.Name.Pos, DBIERR_SQLSYNTAX, "Column " + PrintableText(c.Name.Name) + " has no type");
            Advance();
            c.TypeName = Upper(t.Text);
            c.TypePos = t.Pos;
            if (AcceptSymbol("(")) {
                do c.TypeArgs.push_back(Integer("a number")); while (AcceptSymbol(","));
                ExpectSymbol(")");
            }
            // TypeEnd is the end of the last token consumed, either the type name or the ')'
            // closing its arguments, so TypePos..TypeEnd spans text such as "CHAR(20)". p_ is at
            // least 1 here, because the name has been consumed.
            c.TypeEnd = toks_[p_ - 1].End;
            s.ColumnDefs.push_back(std::move(c));
            if (AcceptSymbol(",")) continue;
            if (AcceptSymbol(")")) break;
            Expected("',' or ')'");
        }
    }

    // Descending is one flag for the whole index: any column written with DESC sets it, and ASC is
    // accepted without effect.
    void CreateIndex(TStmt& s) {
        s.Kind = TStmtKind::CreateIndex;
        s.Index = Name("an index name");
        ExpectWord("ON", "ON");
        s.Table = TableName();
        ExpectSymbol("(");
        do {
            s.IndexColumns.push_back(Name("a column name"));
            if (AcceptWord("DESC")) s.Descending = true;
            else AcceptWord("ASC");
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
    }

    void DropIndex(TStmt& s) {
        s.Kind = TStmtKind::DropIndex;
        // DROP INDEX "table".name, or DROP INDEX name ON table
        TNamePos first = Peek().Kind == TTok::String ? TableName() : Name("an index or table name");
        // A '.' after the first name makes that name the table. Otherwise the first name is the
        // index, and ON with a table must follow.
        if (AcceptSymbol(".")) {
            s.Table = first;
            s.Index = Name("an index name");
        } else {
            s.Index = first;
            ExpectWord("ON", "ON or '.'");
            s.Table = TableName();
        }
    }

    // The column list is optional, and one or more parenthesised rows follow VALUES. This code
    // does not compare row lengths with each other or with the column list.
    void Insert(TStmt& s) {
        s.Kind = TStmtKind::Insert;
        ExpectWord("INTO", "INTO");
        s.Table = TableName();
        if (AcceptSymbol("(")) {
            do s.InsertColumns.push_back(Name("a column name")); while (AcceptSymbol(","));
            ExpectSymbol(")");
        }
        ExpectWord("VALUES", "VALUES");
        do {
            ExpectSymbol("(");
            std::vector<TAstPtr> row;
            do row.push_back(Expr()); while (AcceptSymbol(","));
            ExpectSymbol(")");
            s.InsertRows.push_back(std::move(row));
        } while (AcceptSymbol(","));
    }

    // SET pairs are kept in written order, and this code does not reject a column named twice.
    void Update(TStmt& s) {
        s.Kind = TStmtKind::Update;
        s.Table = TableName();
        ExpectWord("SET", "SET");
        do {
            TNamePos c = Name("a column name");
            ExpectSymbol("=");
            s.Sets.emplace_back(c, Expr());
        } while (AcceptSymbol(","));
        if (AcceptWord("WHERE")) s.Where = Expr();
    }

    // A '*' item is pushed with only its Pos and no Expr. The continue jumps to the loop
    // condition, so "SELECT *, a FROM t" works. An alias may follow with or without AS, so "SELECT
    // a b FROM t" names column a as b.
    void Select(TStmt& s) {
        s.Kind = TStmtKind::Select;
        if (AcceptWord("DISTINCT")) s.Distinct = true;
        else AcceptWord("ALL");
        do {
            TSelectItem item;
            item.Pos = Peek().Pos;
            if (AcceptSymbol("*")) {
                s.Items.push_back(std::move(item));
                continue;
            }
            item.Expr = Expr();
            if (AcceptWord("AS")) item.Alias = Name("an alias").Name;
            else if (Peek().Kind == TTok::QuotedIdent || (Peek().Kind == TTok::Ident && !IsReserved(Peek().Text)))
                item.Alias = Name("an alias").Name;
            s.Items.push_back(std::move(item));
        } while (AcceptSymbol(","));
        ExpectWord("FROM", "FROM");
        s.Table = TableName();
        // An alias of the table: FROM cust c (column references may then be written c.NAME).
        if (AcceptWord("AS")) tableAlias_ = Name("an alias").Name;
        else if (Peek().Kind == TTok::QuotedIdent || (Peek().Kind == TTok::Ident && !IsReserved(Peek().Text)))
            tableAlias_ = Name("an alias").Name;
        // Clauses are accepted only in this fixed order. A clause written out of order is left
        // unconsumed, and Statement reports it as unexpected after the statement.
        if (AcceptWord("WHERE")) s.Where = Expr();
        if (AcceptWord("GROUP")) {
            ExpectWord("BY", "BY");
            do s.GroupBy.push_back(Expr()); while (AcceptSymbol(","));
        }
        if (AcceptWord("HAVING")) s.Having = Expr();
        if (AcceptWord("ORDER")) {
            ExpectWord("BY", "BY");
            do {
                TOrderItem o;
                o.Expr = Expr();
                if (AcceptWord("DESC")) o.Desc = true;
                else AcceptWord("ASC");
                s.OrderBy.push_back(std::move(o));
            } while (AcceptSymbol(","));
        }
    }

    // ---- expressions ----
    TAstPtr Node(TAstKind kind, int pos) {
        // Leaf nodes built here skip Done, so their Height keeps TAst's default.
        auto n = std::make_unique<TAst>();
        n->Kind = kind;
        n->Pos = pos;
        return n;
    }
    // The node spans from the left operand's start to the right operand's end. The calling loops
    // make it left-associative, so a-b-c becomes (a-b)-c.
    TAstPtr Binary(TOp op, TAstPtr a, TAstPtr b) {
        auto n = Node(TAstKind::Binary, a->Pos);
        n->Op = op;
        n->End = b->End;
        n->Args.push_back(std::move(a));
        n->Args.push_back(std::move(b));
        return Done(std::move(n));
    }
    // Sets the node's height from its arguments', refusing trees too deep to walk safely.
    TAstPtr Done(TAstPtr n) {
        // Height is one more than the tallest argument. Chains such as a+b+c are built in loops,
        // not by recursion, so they do not count toward depth_; this cap still limits the height
        // of the tree. Each extra term adds one level, so a few hundred chained terms reach the
        // limit.
        for (auto& a : n->Args) n->Height = std::max(n->Height, a->Height + 1);
        if (n->Height > kMaxHeight) Fail(text_, n->Pos, DBIERR_SQLSYNTAX, "Expression nested too deeply");
        return n;
    }
    static constexpr int kMaxHeight = 400;
    // Limits the parser's own recursion through parentheses, NOT, unary signs and function
    // arguments. Each caller decrements after its recursive call returns, and a failure throws, so
    // no decrement is needed then. Example: the 201st nested '(' makes depth_ 201 > 200 and fails.
    void Deeper() {
        if (++depth_ > kMaxHeight / 2) Fail(text_, Peek().Pos, DBIERR_SQLSYNTAX, "Expression nested too deeply");
    }

    // Precedence from loosest to tightest: OR, AND, NOT, the comparisons and predicates, then + -
    // ||, then * /, then unary signs, then primaries. So "NOT a = b" is NOT (a = b).
    TAstPtr Expr() { return Or(); }
    TAstPtr Or() {
        TAstPtr a = And();
        while (AcceptWord("OR")) a = Binary(TOp::Or, std::move(a), And());
        return a;
    }
    TAstPtr And() {
        TAstPtr a = NotExpr();
        while (AcceptWord("AND")) a = Binary(TOp::And, std::move(a), NotExpr());
        return a;
    }
    TAstPtr NotExpr() {
        // Recursing into NotExpr lets NOT repeat, as in NOT NOT x. Its operand is a whole
        // comparison.
        if (IsWord("NOT")) {
            int pos = Advance().Pos;
            Deeper();
            auto n = Node(TAstKind::Unary, pos);
            n->Op = TOp::Not;
            n->Args.push_back(NotExpr());
            --depth_;
            n->End = n->Args[0]->End;
            return Done(std::move(n));
        }
        return Comparison();
    }
    // The loop chains predicates left to right: "a = b = c" parses as (a = b) = c, and "x IS NULL
    // = TRUE" compares the IS NULL result.
    TAstPtr Comparison() {
        TAstPtr a = Additive();
        for (;;) {
            static const std::pair<const char*, TOp> ops[] = {{"=", TOp::Eq},  {"<>", TOp::Ne}, {"!=", TOp::Ne},
                                                             {"<", TOp::Lt},  {"<=", TOp::Le}, {">", TOp::Gt},
                                                             {">=", TOp::Ge}};
            bool found = false;
            for (auto& [sym, op] : ops)
                if (IsSymbol(sym)) {
                    Advance();
                    a = Binary(op, std::move(a), Additive());
                    found = true;
                    break;
                }
            if (found) continue;
            if (IsWord("IS")) {
                Advance();
                auto n = Node(TAstKind::IsNull, a->Pos);
                n->Not = AcceptWord("NOT");
                // Only IS [NOT] NULL is accepted, so forms like IS TRUE fail here.
                if (!IsWord("NULL")) Expected("NULL");
                n->End = Advance().End;
                n->Args.push_back(std::move(a));
                a = Done(std::move(n));
                continue;
            }
            bool neg = false;
            // NOT is taken as negation here only when BETWEEN, IN or LIKE follows it directly.
            // Otherwise the loop ends and the NOT is left for the caller, so "a NOT b" fails
            // further up.
            if (IsWord("NOT") && (IsWord("BETWEEN", 1) || IsWord("IN", 1) || IsWord("LIKE", 1))) {
                Advance();
                neg = true;
            }
            if (AcceptWord("BETWEEN")) {
                auto n = Node(TAstKind::Between, a->Pos);
                n->Not = neg;
                n->Args.push_back(std::move(a));
                // Both bounds are read at the Additive level, so the AND between them is not taken
                // as a logical AND. "x BETWEEN 1 AND 5 AND y" gives (x BETWEEN 1 AND 5) AND y.
                n->Args.push_back(Additive());
                ExpectWord("AND", "AND");
                n->Args.push_back(Additive());
                n->End = n->Args.back()->End;
                a = Done(std::move(n));
            } else if (AcceptWord("IN")) {
                auto n = Node(TAstKind::In, a->Pos);
                n->Not = neg;
                n->Args.push_back(std::move(a));
                ExpectSymbol("(");
                // List items are full expressions, and an empty "()" fails, because the first item
                // must be an expression.
                do n->Args.push_back(Expr()); while (AcceptSymbol(","));
                // End is read from the ')' before ExpectSymbol consumes it. If the next token is
                // not ')', the error is thrown anyway.
                n->End = Peek().End;
                ExpectSymbol(")");
                a = Done(std::move(n));
            } else if (AcceptWord("LIKE")) {
                auto n = Node(TAstKind::Like, a->Pos);
                n->Not = neg;
                n->Args.push_back(std::move(a));
                // The pattern is any additive expression; no ESCAPE clause is parsed.
                n->Args.push_back(Additive());
                n->End = n->Args.back()->End;
                a = Done(std::move(n));
            } else {
                return a;
            }
        }
    }
    // '||' shares a level with + and -, so 'a' || 1 + 2 groups as ('a' || 1) + 2.
    TAstPtr Additive() {
        TAstPtr a = Multiplicative();
        for (;;) {
            if (AcceptSymbol("+")) a = Binary(TOp::Add, std::move(a), Multiplicative());
            else if (AcceptSymbol("-")) a = Binary(TOp::Sub, std::move(a), Multiplicative());
            else if (AcceptSymbol("||")) a = Binary(TOp::Concat, std::move(a), Multiplicative());
            else return a;
        }
    }
    TAstPtr Multiplicative() {
        TAstPtr a = UnaryExpr();
        for (;;) {
            if (AcceptSymbol("*")) a = Binary(TOp::Mul, std::move(a), UnaryExpr());
            else if (AcceptSymbol("/")) a = Binary(TOp::Div, std::move(a), UnaryExpr());
            else return a;
        }
    }
    // A '+' sign is dropped with no node. A '-' before a numeric literal is folded into the
    // literal, with Pos moved to the minus. Because parentheses return their inner node, "-(5)"
    // folds too and yields the literal -5. "-x" builds a Neg node.
    TAstPtr UnaryExpr() {
        if (IsSymbol("-") || IsSymbol("+")) {
            const TToken& t = Advance();
            Deeper();
            TAstPtr arg = UnaryExpr();
            --depth_;
            if (t.Text == "+") return arg;
            if (arg->Kind == TAstKind::Literal && arg->Value.Type == TSqlType::Number) {
                arg->Value.Number = -arg->Value.Number;
                arg->Pos = t.Pos;
                return arg;
            }
            auto n = Node(TAstKind::Unary, t.Pos);
            n->Op = TOp::Neg;
            n->End = arg->End;
            n->Args.push_back(std::move(arg));
            return Done(std::move(n));
        }
        return Primary();
    }
    TAstPtr Primary() {
        const TToken& t = Peek();
        switch (t.Kind) {
            case TTok::Number: {
                Advance();
                auto n = Node(TAstKind::Literal, t.Pos);
                n->End = t.End;
                // The lexer already fixed the number's shape, so strtod reads the whole token
                // text.
                n->Value = TSqlValue::Of(std::strtod(t.Text.c_str(), nullptr));
                return n;
            }
            case TTok::String: {
                Advance();
                auto n = Node(TAstKind::Literal, t.Pos);
                n->End = t.End;
                n->Value = TSqlValue::Of(t.Text);
                return n;
            }
            case TTok::Param: {
                Advance();
                auto n = Node(TAstKind::Param, t.Pos);
                n->End = t.End;
                n->Name = t.Text;
                bool known = false;
                // Each distinct name is recorded once, compared case-insensitively, in order of
                // first appearance. For ":a + :A" only "a" is kept.
                for (auto& p : stmt_->ParamNames) known = known || EqNoCase(p, t.Text);
                if (!known) stmt_->ParamNames.push_back(t.Text);
                return n;
            }
            case TTok::Symbol:
                // Parentheses make no node of their own: the inner tree is returned as is, with
                // its own positions.
                if (t.Text == "(") {
                    Advance();
                    Deeper();
                    TAstPtr e = Expr();
                    --depth_;
                    ExpectSymbol(")");
                    return e;
                }
                break;
            case TTok::QuotedIdent: return ColumnRef();
            case TTok::Ident: {
                // A NULL literal keeps a default-constructed Value. TRUE and FALSE become boolean
                // values.
                if (EqNoCase(t.Text, "NULL") || EqNoCase(t.Text, "TRUE") || EqNoCase(t.Text, "FALSE")) {
                    Advance();
                    auto n = Node(TAstKind::Literal, t.Pos);
                    n->End = t.End;
                    if (!EqNoCase(t.Text, "NULL")) n->Value = TSqlValue::OfBool(EqNoCase(t.Text, "TRUE"));
                    return n;
                }
                // DATE or TIMESTAMP is a literal prefix only when a string follows it; otherwise
                // the word falls through to a call or a column. The string needs at least ten
                // characters, three numbers read as year-month-day, and a nonzero JulianOfDate.
                // Any text after the date, such as a time, is not read.
                if ((EqNoCase(t.Text, "DATE") || EqNoCase(t.Text, "TIMESTAMP")) && Peek(1).Kind == TTok::String) {
                    Advance();
                    const TToken& s = Advance();
                    auto n = Node(TAstKind::Literal, t.Pos);
                    n->End = s.End;
                    int y = 0, m = 0, d = 0;
                    if (s.Text.size() < 10 || std::sscanf(s.Text.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 ||
                        JulianOfDate(y, m, d) == 0)
                        Fail(text_, s.Pos, DBIERR_SQLSYNTAX, "Invalid date '" + PrintableText(s.Text) + "' (expected YYYY-MM-DD)");
                    n->Value = TSqlValue::OfDate(y, m, d);
                    return n;
                }
                // An identifier followed by '(' is a function call unless it is reserved. A
                // reserved word reaching this point breaks out to "Expected an expression", as in
                // "SELECT FROM t".
                if (Peek(1).Kind == TTok::Symbol && Peek(1).Text == "(" && !IsReserved(t.Text)) return Call();
                if (IsReserved(t.Text)) break;
                return ColumnRef();
            }
            default: break;
        }
        Expected("an expression");
    }
    // A qualifier is kept as a string literal in Args[0], and Name becomes the column. Only one
    // level is taken, so in a.b.c the ".c" is left for the caller and fails there.
    TAstPtr ColumnRef() {
        const TToken& t = Advance();
        auto n = Node(TAstKind::Column, t.Pos);
        n->Name = t.Text;
        n->End = t.End;
        // table.column or alias.column: the qualifier is checked when bound.
        if (IsSymbol(".") && (Peek(1).Kind == TTok::Ident || Peek(1).Kind == TTok::QuotedIdent)) {
            Advance();
            const TToken& c = Advance();
            n->Args.push_back(Node(TAstKind::Literal, t.Pos));
            n->Args[0]->Value = TSqlValue::Of(t.Text);  // the qualifier
            n->Name = c.Text;
            n->End = c.End;
        }
        return n;
    }
    // The function name is upper-cased. The five aggregates take COUNT(*) or exactly one
    // expression, so SUM(a, b) fails wanting ')'. Other functions take zero or more
    // comma-separated arguments, and this code does not check how many.
    TAstPtr Call() {
        const TToken& t = Advance();
        std::string name = Upper(t.Text);
        ExpectSymbol("(");
        static const std::pair<const char*, TAggFunc> aggs[] = {{"COUNT", TAggFunc::Count},
                                                               {"SUM", TAggFunc::Sum},
                                                               {"MIN", TAggFunc::Min},
                                                               {"MAX", TAggFunc::Max},
                                                               {"AVG", TAggFunc::Avg}};
        for (auto& [fn, agg] : aggs) {
            if (name != fn) continue;
            auto n = Node(TAstKind::Aggregate, t.Pos);
            n->Agg = agg;
            n->Name = name;
            if (agg == TAggFunc::Count && AcceptSymbol("*")) {
                n->Star = true;
            } else {
                // toks_[p_ - 1] is the DISTINCT just consumed, so the error points at that word.
                if (AcceptWord("DISTINCT")) Fail(text_, toks_[p_ - 1].Pos, DBIERR_SQLSYNTAX, "DISTINCT inside an aggregate is not supported");
                Deeper();
                n->Args.push_back(Expr());
                --depth_;
            }
            // End comes from the ')' before it is consumed, as in IN lists.
            n->End = Peek().End;
            ExpectSymbol(")");
            return Done(std::move(n));
        }
        auto n = Node(TAstKind::Func, t.Pos);
        n->Name = name;
        if (!IsSymbol(")")) {
            Deeper();
            do n->Args.push_back(Expr()); while (AcceptSymbol(","));
            --depth_;
        }
        n->End = Peek().End;
        ExpectSymbol(")");
        return Done(std::move(n));
    }

public:
    // Public so that Parse can copy it onto the statement after Statement returns. It stays empty
    // when no alias is given.
    std::string tableAlias_;

private:
    std::string_view text_;
    std::vector<TToken> toks_;
    size_t p_ = 0;
    int depth_ = 0;
    // Non-owning pointer, set by Statement and used by Primary to register parameter names.
    TStmt* stmt_ = nullptr;
};

}  // namespace

// Lexes and parses exactly one statement and copies the table alias onto it. Any error leaves
// through Fail as an ESqlError, so no partial statement is ever returned.
std::unique_ptr<TStmt> Parse(std::string_view text) {
    TParser p(text);
    auto s = p.Statement();
    s->TableAlias = p.tableAlias_;
    return s;
}

}  // namespace sql
}  // namespace bde
