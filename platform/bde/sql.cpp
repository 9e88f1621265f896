// The local SQL's binder and executor: a parsed statement is bound to a table into a tree of
// evaluation nodes (types checked, columns resolved, parameters substituted), which is then run
// over the table's rows. Each node keeps its own value slot, so evaluating a row reuses storage
// instead of allocating.
#include "bde/sql.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "bde/expr.h"
#include "bde/sql_internal.h"

namespace bde {

// ====================================================================== values

TSqlValue TSqlValue::OfDate(int year, int month, int day) {
    // A julian day of 0 is taken as no date, so the value becomes NULL instead of a date holding
    // 0.
    TSqlValue v;
    v.Type = TSqlType::Date;
    v.Julian = JulianOfDate(year, month, day);
    if (v.Julian == 0) v.Type = TSqlType::Null;
    return v;
}

// The text form that || uses for operands that are not text: NULL gives an empty string, a boolean
// gives TRUE or FALSE, and a date gives YYYY-MM-DD.
std::string TSqlValue::ToString() const {
    switch (Type) {
        case TSqlType::Null: return "";
        case TSqlType::Text: return Text;
        case TSqlType::Boolean: return Boolean ? "TRUE" : "FALSE";
        case TSqlType::Date: {
            TDbfDate d = DateOfJulian(Julian);
            char b[16];
            std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
            return b;
        }
        case TSqlType::Number: {
            char b[64];
            // Whole numbers below 1e15 in magnitude print without a fraction, and -0 prints as 0,
            // so 42.0 gives 42. Anything else, including 1e15, infinities and NaN, goes through
            // %.15g: 2.5 gives 2.5 and 1e15 gives 1e+15.
            if (std::isfinite(Number) && Number == std::floor(Number) && std::fabs(Number) < 1e15) {
                std::snprintf(b, sizeof b, "%.0f", Number == 0 ? 0.0 : Number);
                return b;
            }
            std::snprintf(b, sizeof b, "%.15g", Number);
            return b;
        }
    }
    return "";
}

// Compares byte by byte after toupper, and a name that is a prefix of the other comes first. So
// abc sorts before ABCD, and abc and ABC are equivalent.
bool TSqlNameLess::operator()(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = std::toupper(uint8_t(a[i])), y = std::toupper(uint8_t(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

TSqlDbfType SqlTypeToDbf(std::string_view typeText) {
    // The type text alone, as CREATE TABLE writes it: NAME(a,b).
    std::string stmt = "CREATE TABLE \"X.DBF\" (X " + std::string(typeText) + ")";
    // Wrapping the type in a one-column CREATE TABLE lets the statement parser read it, so exactly
    // the type forms that CREATE TABLE accepts are accepted here; only the first column definition
    // is read.
    auto s = sql::Parse(stmt);
    const sql::TColumnDefAst& c = s->ColumnDefs.at(0);
    // SQL errors pass through unchanged; engine errors from DbfTypeOf become ESqlError with the
    // same code and message.
    try {
        return sql::DbfTypeOf(c.TypeName, c.TypeArgs);
    } catch (const ESqlError&) {
        throw;
    } catch (const vcl::EDBEngineError& e) {
        throw ESqlError(e.ErrorCode(), e.what(), 0, 1, 1);
    }
}

namespace sql {
namespace {

namespace fs = std::filesystem;

// Type names as they read inside error messages, as in "Arithmetic needs a number, not text".
const char* TypeName(TSqlType t) {
    switch (t) {
        case TSqlType::Null: return "NULL";
        case TSqlType::Number: return "a number";
        case TSqlType::Text: return "text";
        case TSqlType::Date: return "a date";
        case TSqlType::Boolean: return "a boolean";
    }
    return "?";
}

// Equal when the lengths match and each byte matches after toupper; used for table, column, alias
// and qualifier names.
bool EqNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

// Orders two non-null values of one type.
int CompareValues(const TSqlValue& a, const TSqlValue& b) {
    // Both values must have the same non-null type; Want and Comparable in the binder keep that
    // true for comparisons. A NaN compares equal to anything, and false sorts before true.
    switch (a.Type) {
        case TSqlType::Number: return a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
        case TSqlType::Text: {
            int c = a.Text.compare(b.Text);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case TSqlType::Date: return a.Julian < b.Julian ? -1 : a.Julian > b.Julian ? 1 : 0;
        case TSqlType::Boolean: return int(a.Boolean) - int(b.Boolean);
        case TSqlType::Null: return 0;
    }
    return 0;
}

// Result ordering: NULL first, then by value (values of different types by type).
int CompareForSort(const TSqlValue& a, const TSqlValue& b) {
    // Values of different types order by the numeric value of their TSqlType, so a mixed column
    // still sorts; values of one type defer to CompareValues.
    if (a.Type != b.Type) return int(a.Type) < int(b.Type) ? -1 : 1;
    return CompareValues(a, b);
}

// 'YYYY-MM-DD' (or YYYYMMDD) as a julian day; 0 when the text is not a date.
int32_t ParseDate(const std::string& s) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // sscanf must fill exactly three fields, since a fourth read by %c means trailing text, and
    // the size check keeps the shape at ten characters. The eight-character form must be all
    // digits, so 20240305 reads as 2024, 03, 05. JulianOfDate then judges the numbers.
    if (s.size() == 10 && std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3) return JulianOfDate(y, m, d);
    if (s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(uint8_t(c)); }) &&
        std::sscanf(s.c_str(), "%4d%2d%2d", &y, &m, &d) == 3)
        return JulianOfDate(y, m, d);
    return 0;
}

// ---------------------------------------------------------------- evaluation nodes

struct TAcc {
    // Per group and aggregate: Sum feeds SUM and AVG, Count counts non-null arguments (every row
    // for COUNT(*)), and Best holds the running MIN or MAX, which stays NULL until a value
    // arrives.
    double Sum = 0;
    uint64_t Count = 0;
    TSqlValue Best;
};

struct TGroup {
    // The GROUP BY values of this group, in GROUP BY order; TGroupKeyNode reads them by index.
    std::vector<TSqlValue> Keys;
    // One accumulator for each bound aggregate, at the index its TAggNode holds.
    std::vector<TAcc> Accs;
};

struct TCtx {
    // The table positioned on the current row, which column nodes read.
    ITable* Table = nullptr;
    // Set only while select items, HAVING and ORDER BY of a grouped query are evaluated; group-key
    // and aggregate nodes read it.
    const TGroup* Group = nullptr;
};

class TNode {
public:
    virtual ~TNode() = default;
    // Returns this node's slot or a value it refers to, such as a group key. The reference holds
    // only until the node is evaluated again, so a caller that keeps a value across rows copies
    // it.
    virtual const TSqlValue& Eval(TCtx& c) = 0;
    TSqlType Type = TSqlType::Null;  // static type; Null for a NULL constant
    // Offset in the statement text, used to place errors.
    int Pos = 0;

protected:
    TSqlValue v_;
    // Only the type changes and other fields keep stale contents, so readers check the type first.
    const TSqlValue& SetNull() {
        v_.Type = TSqlType::Null;
        return v_;
    }
    const TSqlValue& SetBool(bool b) {
        v_.Type = TSqlType::Boolean;
        v_.Boolean = b;
        return v_;
    }
};
using TNodePtr = std::unique_ptr<TNode>;

class TConst final : public TNode {
public:
    // The type follows the value, so a NULL literal has type Null and passes every type check.
    explicit TConst(TSqlValue v) {
        v_ = std::move(v);
        Type = v_.Type;
    }
    const TSqlValue& Eval(TCtx&) override { return v_; }
    const TSqlValue& Value() const { return v_; }
    // Coerce uses this to turn a text constant into a date once, at bind time.
    void Set(TSqlValue v) {
        v_ = std::move(v);
        Type = v_.Type;
    }
};

class TColumnNode final : public TNode {
public:
    explicit TColumnNode(int col) : Column(col) {}
    const TSqlValue& Eval(TCtx& c) override {
        // Reads the column of the table's current row into this node's slot, reusing its storage.
        c.Table->Read(Column, v_);
        return v_;
    }
    int Column;
};

class TGroupKeyNode final : public TNode {
public:
    explicit TGroupKeyNode(size_t i) : index_(i) {}
    // Refers straight to the group's stored key without copying it.
    const TSqlValue& Eval(TCtx& c) override { return c.Group->Keys[index_]; }

private:
    size_t index_;
};

struct TAggSpec {
    TAggFunc Func = TAggFunc::Count;
    TNodePtr Arg;  // null for COUNT(*)
};

class TAggNode final : public TNode {
public:
    TAggNode(size_t i, TAggFunc f) : index_(i), func_(f) {}
    const TSqlValue& Eval(TCtx& c) override {
        // Reads the accumulator that Accumulate filled. COUNT gives 0 for no rows, SUM and AVG
        // give NULL when no non-null value was counted, and AVG of sum 7 over count 2 gives 3.5.
        const TAcc& a = c.Group->Accs[index_];
        switch (func_) {
            case TAggFunc::Count:
                v_.Type = TSqlType::Number;
                v_.Number = double(a.Count);
                return v_;
            case TAggFunc::Sum:
                if (a.Count == 0) return SetNull();
                v_.Type = TSqlType::Number;
                v_.Number = a.Sum;
                return v_;
            case TAggFunc::Avg:
                if (a.Count == 0) return SetNull();
                v_.Type = TSqlType::Number;
                v_.Number = a.Sum / double(a.Count);
                return v_;
            case TAggFunc::Min:
            // MIN and MAX answer the kept value, which is NULL for a group with no non-null
            // values.
            case TAggFunc::Max: return a.Best;
        }
        return SetNull();
    }

private:
    size_t index_;
    TAggFunc func_;
};

class TUnaryNode final : public TNode {
public:
    TUnaryNode(TOp op, TNodePtr a) : op_(op), a_(std::move(a)) {}
    const TSqlValue& Eval(TCtx& c) override {
        // NULL in gives NULL out; the binder makes sure that NOT gets a boolean and negation gets
        // a number.
        const TSqlValue& x = a_->Eval(c);
        if (x.IsNull()) return SetNull();
        if (op_ == TOp::Not) return SetBool(!x.Boolean);
        v_.Type = TSqlType::Number;
        v_.Number = -x.Number;
        return v_;
    }

private:
    TOp op_;
    TNodePtr a_;
};

class TArithNode final : public TNode {
public:
    TArithNode(TOp op, TNodePtr a, TNodePtr b) : op_(op), a_(std::move(a)), b_(std::move(b)) {}
    const TSqlValue& Eval(TCtx& c) override {
        const TSqlValue& x = a_->Eval(c);
        // A NULL left side gives NULL without evaluating the right side.
        if (x.IsNull()) return SetNull();
        const double l = x.Number;
        const TSqlValue& y = b_->Eval(c);
        if (y.IsNull()) return SetNull();
        const double r = y.Number;
        v_.Type = TSqlType::Number;
        switch (op_) {
            case TOp::Add: v_.Number = l + r; break;
            case TOp::Sub: v_.Number = l - r; break;
            case TOp::Mul: v_.Number = l * r; break;
            // Only division reaches the default, since the binder builds this node only for the
            // four arithmetic operators.
            default:
                if (r == 0) return SetNull();  // division by zero gives NULL
                v_.Number = l / r;
                break;
        }
        return v_;
    }

private:
    TOp op_;
    TNodePtr a_, b_;
};

class TConcatNode final : public TNode {
public:
    TConcatNode(TNodePtr a, TNodePtr b) : a_(std::move(a)), b_(std::move(b)) {}
    const TSqlValue& Eval(TCtx& c) override {
        const TSqlValue& x = a_->Eval(c);
        // Operands that are not text go through ToString, so 'A' || 3 gives A3, and either side
        // being NULL gives NULL. The left text is copied into the slot before the right side is
        // evaluated.
        if (x.IsNull()) return SetNull();
        if (x.Type == TSqlType::Text) v_.Text.assign(x.Text);
        else v_.Text = x.ToString();
        const TSqlValue& y = b_->Eval(c);
        if (y.IsNull()) return SetNull();
        if (y.Type == TSqlType::Text) v_.Text.append(y.Text);
        else v_.Text += y.ToString();
        v_.Type = TSqlType::Text;
        return v_;
    }

private:
    TNodePtr a_, b_;
};

class TCompareNode final : public TNode {
public:
    TCompareNode(TOp op, TNodePtr a, TNodePtr b) : Op(op), A(std::move(a)), B(std::move(b)) {}
    const TSqlValue& Eval(TCtx& c) override {
        const TSqlValue& x = A->Eval(c);
        if (x.IsNull()) return SetNull();
        const TSqlValue& y = B->Eval(c);
        if (y.IsNull()) return SetNull();
        // The binder has left both sides of one type, or one side NULL, as CompareValues needs.
        // The default case is >=.
        const int r = CompareValues(x, y);
        switch (Op) {
            case TOp::Eq: return SetBool(r == 0);
            case TOp::Ne: return SetBool(r != 0);
            case TOp::Lt: return SetBool(r < 0);
            case TOp::Le: return SetBool(r <= 0);
            case TOp::Gt: return SetBool(r > 0);
            default: return SetBool(r >= 0);
        }
    }
    TOp Op;
    TNodePtr A, B;
};

class TLogicNode final : public TNode {
public:
    TLogicNode(TOp op, TNodePtr a, TNodePtr b) : Op(op), A(std::move(a)), B(std::move(b)) {}
    const TSqlValue& Eval(TCtx& c) override {
        // Three-valued: a false (AND) or true (OR) side decides, else NULL if either is NULL.
        const bool decisive = Op == TOp::Or;
        // FALSE AND NULL gives FALSE, TRUE AND NULL gives NULL, and NULL OR TRUE gives TRUE. A
        // deciding left side skips the right side.
        const TSqlValue& x = A->Eval(c);
        if (!x.IsNull() && x.Boolean == decisive) return SetBool(decisive);
        const bool xNull = x.IsNull();
        const TSqlValue& y = B->Eval(c);
        if (!y.IsNull() && y.Boolean == decisive) return SetBool(decisive);
        if (xNull || y.IsNull()) return SetNull();
        return SetBool(!decisive);
    }
    TOp Op;
    TNodePtr A, B;
};

class TIsNullNode final : public TNode {
public:
    TIsNullNode(TNodePtr a, bool negate) : a_(std::move(a)), not_(negate) {}
    const TSqlValue& Eval(TCtx& c) override { return SetBool(a_->Eval(c).IsNull() != not_); }

private:
    TNodePtr a_;
    bool not_;
};

class TBetweenNode final : public TNode {
public:
    TBetweenNode(TNodePtr a, TNodePtr lo, TNodePtr hi, bool negate)
        : A(std::move(a)), Lo(std::move(lo)), Hi(std::move(hi)), Not(negate) {}
    const TSqlValue& Eval(TCtx& c) override {
        const TSqlValue& x = A->Eval(c);
        if (x.IsNull()) return SetNull();
        const TSqlValue& l = Lo->Eval(c);
        const TSqlValue& h = Hi->Eval(c);
        // x >= l AND x <= h, three-valued.
        int ge = l.IsNull() ? -1 : CompareValues(x, l) >= 0;
        int le = h.IsNull() ? -1 : CompareValues(x, h) <= 0;
        if (ge == 0 || le == 0) return SetBool(Not);
        if (ge < 0 || le < 0) return SetNull();
        return SetBool(!Not);
    }
    TNodePtr A, Lo, Hi;
    bool Not;
};

class TInNode final : public TNode {
public:
    TInNode(TNodePtr a, std::vector<TNodePtr> items, bool negate) : a_(std::move(a)), items_(std::move(items)), not_(negate) {}
    const TSqlValue& Eval(TCtx& c) override {
        const TSqlValue& x = a_->Eval(c);
        if (x.IsNull()) return SetNull();
        bool sawNull = false;
        // A match answers at once, even after a NULL item. Without a match, any NULL item makes
        // the answer NULL, so 3 IN (1, NULL) and 3 NOT IN (1, NULL) are both NULL, while 1 IN (1,
        // NULL) is TRUE.
        for (auto& i : items_) {
            const TSqlValue& y = i->Eval(c);
            if (y.IsNull()) sawNull = true;
            else if (CompareValues(x, y) == 0) return SetBool(!not_);
        }
        if (sawNull) return SetNull();
        return SetBool(not_);
    }

private:
    TNodePtr a_;
    std::vector<TNodePtr> items_;
    bool not_;
};

// LIKE with % (any run) and _ (one character), case-sensitive; characters are UTF-8 sequences.
bool LikeMatch(std::string_view s, std::string_view p) {
    // Length of the UTF-8 sequence from its lead byte, cut to what is left of the text.
    auto charLen = [](std::string_view t, size_t i) {
        uint8_t c = uint8_t(t[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        return std::min(n, t.size() - i);
    };
    // starP is the pattern position after the last % and starS is the text position up to which
    // that % currently absorbs. On a mismatch the % takes one more character and matching resumes.
    // With abc against a%c: a matches, c fails against b, the % absorbs b, and c then matches.
    size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '%') {
            starP = ++pi;
            starS = si;
        } else if (pi < p.size() && p[pi] == '_') {
            si += charLen(s, si);
            ++pi;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++si;
            ++pi;
        } else if (starP != std::string_view::npos) {
            starS += charLen(s, starS);
            si = starS;
            pi = starP;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    // Leftover % signs match the empty rest, so an empty text matches only an empty pattern or one
    // made of % signs.
    return pi == p.size();
}

class TLikeNode final : public TNode {
public:
    TLikeNode(TNodePtr a, TNodePtr pattern, bool negate) : A(std::move(a)), Pattern(std::move(pattern)), Not(negate) {}
    const TSqlValue& Eval(TCtx& c) override {
        const TSqlValue& x = A->Eval(c);
        if (x.IsNull()) return SetNull();
        const TSqlValue& p = Pattern->Eval(c);
        if (p.IsNull()) return SetNull();
        // The binder has required text on both sides.
        return SetBool(LikeMatch(x.Text, p.Text) != Not);
    }
    TNodePtr A, Pattern;
    bool Not;
};

class TFuncNode final : public TNode {
public:
    enum class TFn { Upper, Lower, Trim, Length, Abs };
    TFuncNode(TFn fn, TNodePtr a) : fn_(fn), a_(std::move(a)) {}
    const TSqlValue& Eval(TCtx& c) override {
        const TSqlValue& x = a_->Eval(c);
        if (x.IsNull()) return SetNull();
        switch (fn_) {
            case TFn::Upper:
            case TFn::Lower:
                v_.Type = TSqlType::Text;
                v_.Text.assign(x.Text);
                // Each byte goes through std::toupper or std::tolower on its own, including the
                // bytes of multi-byte characters.
                for (char& ch : v_.Text) ch = char(fn_ == TFn::Upper ? std::toupper(uint8_t(ch)) : std::tolower(uint8_t(ch)));
                return v_;
            case TFn::Trim: {
                // Only spaces are trimmed; tabs and other blanks stay.
                std::string_view t = x.Text;
                while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
                while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
                v_.Type = TSqlType::Text;
                v_.Text.assign(t);
                return v_;
            }
            case TFn::Length: {
                size_t n = 0;
                // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the
                // number of characters: héllo, six bytes, gives 5.
                for (char ch : x.Text) n += (uint8_t(ch) & 0xC0) != 0x80;
                v_.Type = TSqlType::Number;
                v_.Number = double(n);
                return v_;
            }
            case TFn::Abs:
                v_.Type = TSqlType::Number;
                v_.Number = std::fabs(x.Number);
                return v_;
        }
        return SetNull();
    }

private:
    TFn fn_;
    TNodePtr a_;
};

// ---------------------------------------------------------------- binding

bool SameAst(const TAst& a, const TAst& b) {
    // Decides whether two expressions are the same, for matching expressions to GROUP BY keys and
    // ORDER BY expressions to select items. Names compare ignoring case, literals by type and
    // value (two NULL literals are equal), and a qualified column matches the bare one, so T.A and
    // a are the same.
    if (a.Kind != b.Kind || a.Op != b.Op || a.Not != b.Not || a.Star != b.Star || a.Agg != b.Agg ||
        a.Args.size() != b.Args.size() || !EqNoCase(a.Name, b.Name))
        return false;
    if (a.Kind == TAstKind::Literal &&
        (a.Value.Type != b.Value.Type || (!a.Value.IsNull() && CompareValues(a.Value, b.Value) != 0)))
        return false;
    // A column's qualifier (its only argument) does not change what it names.
    if (a.Kind == TAstKind::Column) return true;
    for (size_t i = 0; i < a.Args.size(); ++i)
        if (!SameAst(*a.Args[i], *b.Args[i])) return false;
    return true;
}

// Searches the whole tree; a null pointer, such as an absent HAVING, has no aggregate.
bool HasAggregate(const TAst* a) {
    if (!a) return false;
    if (a->Kind == TAstKind::Aggregate) return true;
    for (auto& x : a->Args)
        if (HasAggregate(x.get())) return true;
    return false;
}

// Turns parsed expressions into evaluation nodes for one statement and table. It fixes each node's
// static type and raises an SQL error at the expression's position for unknown names, missing
// parameters and type mismatches. The code after each Fail relies on Fail not returning.
class TBinder {
public:
    TBinder(const TStmt& s, ITable* table, const TSqlParams& params) : s_(s), table_(table), params_(params) {}

    // Grouped binding: column references outside aggregates must be GROUP BY expressions.
    void SetGrouping(std::vector<const TAst*> keys, std::vector<TSqlType> keyTypes, std::vector<TAggSpec>* aggs) {
        // Select uses this only for its output binder. aggs collects each aggregate's spec as it
        // is bound, and the index each TAggNode keeps there is also the index of its accumulator
        // in every TGroup.
        grouped_ = true;
        keys_ = std::move(keys);
        keyTypes_ = std::move(keyTypes);
        aggs_ = aggs;
    }

    TNodePtr Bind(const TAst& a, bool insideAgg = false) {
        // A whole expression equal to a GROUP BY key is bound as that key before its parts are
        // looked at, so SELECT A + 1 ... GROUP BY A + 1 works although A alone would be refused
        // there. Inside an aggregate, columns read rows instead.
        if (grouped_ && !insideAgg) {
            for (size_t i = 0; i < keys_.size(); ++i)
                if (SameAst(a, *keys_[i])) {
                    auto n = std::make_unique<TGroupKeyNode>(i);
                    n->Type = keyTypes_[i];
                    n->Pos = a.Pos;
                    return n;
                }
        }
        TNodePtr n = BindNode(a, insideAgg);
        n->Pos = a.Pos;
        return n;
    }

    // An expression that must give a boolean (WHERE, HAVING).
    TNodePtr BindCondition(const TAst& a, const char* clause) {
        TNodePtr n = Bind(a);
        // NULL passes too; a NULL condition selects nothing, because Scan and HAVING skip NULL.
        if (n->Type != TSqlType::Boolean && n->Type != TSqlType::Null)
            Fail(s_.Text, a.Pos, DBIERR_SQLTYPE, std::string(clause) + " needs a condition, not " + TypeName(n->Type));
        return n;
    }

    // Makes a value fit a column of type want: a text constant becomes a date for a date
    // column. Raises a type error otherwise.
    void Coerce(TNodePtr& n, TSqlType want, const std::string& what) {
        // Only constants are converted: a date column accepts the text constant '2024-03-05',
        // turned into a date once here, but not a text column or other text expression. NULL fits
        // any column.
        if (n->Type == want || n->Type == TSqlType::Null) return;
        if (want == TSqlType::Date && n->Type == TSqlType::Text) {
            if (auto* k = dynamic_cast<TConst*>(n.get())) {
                int32_t j = ParseDate(k->Value().Text);
                if (j == 0)
                    Fail(s_.Text, n->Pos, DBIERR_SQLTYPE, "'" + PrintableText(k->Value().Text) + "' is not a date (YYYY-MM-DD)");
                TSqlValue d;
                d.Type = TSqlType::Date;
                d.Julian = j;
                k->Set(d);
                return;
            }
        }
        Fail(s_.Text, n->Pos, DBIERR_SQLTYPE, what + " needs " + TypeName(want) + ", not " + TypeName(n->Type));
    }

    void Comparable(TNodePtr& a, TNodePtr& b) {
        // Either side may be the text constant; any other mix of types, such as a number with
        // text, is refused.
        if (a->Type == TSqlType::Null || b->Type == TSqlType::Null || a->Type == b->Type) return;
        if (a->Type == TSqlType::Date && b->Type == TSqlType::Text) return Coerce(b, TSqlType::Date, "Comparing with a date");
        if (b->Type == TSqlType::Date && a->Type == TSqlType::Text) return Coerce(a, TSqlType::Date, "Comparing with a date");
        Fail(s_.Text, b->Pos, DBIERR_SQLTYPE, std::string("Cannot compare ") + TypeName(a->Type) + " with " + TypeName(b->Type));
    }

private:
    // A NULL constant passes every check.
    void Want(const TNode& n, TSqlType t, const char* what) {
        if (n.Type != t && n.Type != TSqlType::Null)
            Fail(s_.Text, n.Pos, DBIERR_SQLTYPE, std::string(what) + " needs " + TypeName(t) + ", not " + TypeName(n.Type));
    }

    TNodePtr BindNode(const TAst& a, bool insideAgg) {
        switch (a.Kind) {
            case TAstKind::Literal: return std::make_unique<TConst>(a.Value);
            case TAstKind::Param: {
                // The value is copied into a constant at bind time, so a parameter's type is its
                // value's type, and it can bound an index range like a literal.
                auto it = params_.find(a.Name);
                if (it == params_.end()) Fail(s_.Text, a.Pos, DBIERR_SQLPARAM, "No value for parameter :" + a.Name);
                return std::make_unique<TConst>(it->second);
            }
            case TAstKind::Column: {
                // INSERT binds with no table, so VALUES cannot name columns.
                if (!table_) Fail(s_.Text, a.Pos, DBIERR_SQLNAME, "A column cannot be used here: " + PrintableText(a.Name));
                if (!a.Args.empty()) {
                    // A qualifier may be the alias, the table name as written, or that name
                    // without its extension: for orders.dbf, orders.A passes.
                    const std::string& q = a.Args[0]->Value.Text;
                    std::string base = fs::path(s_.Table.Name).stem().string();
                    if (!EqNoCase(q, s_.TableAlias) && !EqNoCase(q, s_.Table.Name) && !EqNoCase(q, base))
                        Fail(s_.Text, a.Pos, DBIERR_SQLNAME, "Unknown table " + PrintableText(q));
                }
                int col = table_->ColumnIndex(a.Name);
                if (col < 0) Fail(s_.Text, a.Pos, DBIERR_SQLNAME, "Unknown column " + PrintableText(a.Name));
                // In grouped binding a column reaches here only when no GROUP BY key matched the
                // expression around it.
                if (grouped_ && !insideAgg)
                    Fail(s_.Text, a.Pos, DBIERR_SQLNAME,
                         "Column " + table_->Columns()[size_t(col)].Name + " must appear in GROUP BY or inside an aggregate");
                auto n = std::make_unique<TColumnNode>(col);
                n->Type = table_->Columns()[size_t(col)].Type;
                return n;
            }
            case TAstKind::Unary: {
                TNodePtr x = Bind(*a.Args[0], insideAgg);
                TSqlType t = a.Op == TOp::Not ? TSqlType::Boolean : TSqlType::Number;
                Want(*x, t, a.Op == TOp::Not ? "NOT" : "Negation");
                auto n = std::make_unique<TUnaryNode>(a.Op, std::move(x));
                n->Type = t;
                return n;
            }
            case TAstKind::Binary: {
                TNodePtr x = Bind(*a.Args[0], insideAgg), y = Bind(*a.Args[1], insideAgg);
                TNodePtr n;
                switch (a.Op) {
                    // Arithmetic and logic need typed operands, || takes any types and converts
                    // them at run time, and every other operator is a comparison.
                    case TOp::Add:
                    case TOp::Sub:
                    case TOp::Mul:
                    case TOp::Div:
                        Want(*x, TSqlType::Number, "Arithmetic");
                        Want(*y, TSqlType::Number, "Arithmetic");
                        n = std::make_unique<TArithNode>(a.Op, std::move(x), std::move(y));
                        n->Type = TSqlType::Number;
                        return n;
                    case TOp::Concat:
                        n = std::make_unique<TConcatNode>(std::move(x), std::move(y));
                        n->Type = TSqlType::Text;
                        return n;
                    case TOp::And:
                    case TOp::Or:
                        Want(*x, TSqlType::Boolean, a.Op == TOp::And ? "AND" : "OR");
                        Want(*y, TSqlType::Boolean, a.Op == TOp::And ? "AND" : "OR");
                        n = std::make_unique<TLogicNode>(a.Op, std::move(x), std::move(y));
                        n->Type = TSqlType::Boolean;
                        return n;
                    default:
                        Comparable(x, y);
                        n = std::make_unique<TCompareNode>(a.Op, std::move(x), std::move(y));
                        n->Type = TSqlType::Boolean;
                        return n;
                }
            }
            case TAstKind::IsNull: {
                auto n = std::make_unique<TIsNullNode>(Bind(*a.Args[0], insideAgg), a.Not);
                n->Type = TSqlType::Boolean;
                return n;
            }
            case TAstKind::Between: {
                TNodePtr x = Bind(*a.Args[0], insideAgg), lo = Bind(*a.Args[1], insideAgg), hi = Bind(*a.Args[2], insideAgg);
                Comparable(x, lo);
                Comparable(x, hi);
                auto n = std::make_unique<TBetweenNode>(std::move(x), std::move(lo), std::move(hi), a.Not);
                n->Type = TSqlType::Boolean;
                return n;
            }
            case TAstKind::In: {
                TNodePtr x = Bind(*a.Args[0], insideAgg);
                std::vector<TNodePtr> items;
                for (size_t i = 1; i < a.Args.size(); ++i) {
                    items.push_back(Bind(*a.Args[i], insideAgg));
                    Comparable(x, items.back());
                }
                auto n = std::make_unique<TInNode>(std::move(x), std::move(items), a.Not);
                n->Type = TSqlType::Boolean;
                return n;
            }
            case TAstKind::Like: {
                TNodePtr x = Bind(*a.Args[0], insideAgg), p = Bind(*a.Args[1], insideAgg);
                Want(*x, TSqlType::Text, "LIKE");
                Want(*p, TSqlType::Text, "LIKE");
                auto n = std::make_unique<TLikeNode>(std::move(x), std::move(p), a.Not);
                n->Type = TSqlType::Boolean;
                return n;
            }
            case TAstKind::Func: {
                static const std::pair<const char*, TFuncNode::TFn> fns[] = {{"UPPER", TFuncNode::TFn::Upper},
                                                                             {"LOWER", TFuncNode::TFn::Lower},
                                                                             {"TRIM", TFuncNode::TFn::Trim},
                                                                             {"LENGTH", TFuncNode::TFn::Length},
                                                                             {"ABS", TFuncNode::TFn::Abs}};
                for (auto& [name, fn] : fns) {
                    // The name is compared exactly, so it must arrive in upper case.
                    if (a.Name != name) continue;
                    if (a.Args.size() != 1) Fail(s_.Text, a.Pos, DBIERR_SQLSYNTAX, a.Name + " takes one argument");
                    TNodePtr x = Bind(*a.Args[0], insideAgg);
                    const bool numeric = fn == TFuncNode::TFn::Abs;
                    Want(*x, numeric ? TSqlType::Number : TSqlType::Text, name);
                    auto n = std::make_unique<TFuncNode>(fn, std::move(x));
                    // LENGTH gives a number from text, ABS a number from a number, and UPPER,
                    // LOWER and TRIM give text.
                    n->Type = fn == TFuncNode::TFn::Length || numeric ? TSqlType::Number : TSqlType::Text;
                    return n;
                }
                Fail(s_.Text, a.Pos, DBIERR_SQLNAME, "Unknown function " + PrintableText(a.Name));
            }
            case TAstKind::Aggregate: {
                // Only the grouped binder of a SELECT has an aggregate list, so aggregates in
                // WHERE, GROUP BY, SET or VALUES are refused.
                if (!aggs_) Fail(s_.Text, a.Pos, DBIERR_SQLSYNTAX, "An aggregate is not allowed here");
                if (insideAgg) Fail(s_.Text, a.Pos, DBIERR_SQLSYNTAX, "Aggregates cannot be nested");
                TAggSpec spec;
                spec.Func = a.Agg;
                TSqlType t = TSqlType::Number;
                if (!a.Star) {
                    // The argument is bound as inside an aggregate, so bare columns are allowed in
                    // it. COUNT(*) has no argument, COUNT of anything is a number, and MIN and MAX
                    // take their argument's type.
                    spec.Arg = Bind(*a.Args[0], true);
                    if (a.Agg == TAggFunc::Sum || a.Agg == TAggFunc::Avg) Want(*spec.Arg, TSqlType::Number, a.Name.c_str());
                    if (a.Agg == TAggFunc::Min || a.Agg == TAggFunc::Max) t = spec.Arg->Type;
                }
                aggs_->push_back(std::move(spec));
                auto n = std::make_unique<TAggNode>(aggs_->size() - 1, a.Agg);
                n->Type = t;
                return n;
            }
        }
        Fail(s_.Text, a.Pos, DBIERR_SQLSYNTAX, "Unsupported expression");
    }

    const TStmt& s_;
    ITable* table_;
    const TSqlParams& params_;
    bool grouped_ = false;
    std::vector<const TAst*> keys_;
    std::vector<TSqlType> keyTypes_;
    std::vector<TAggSpec>* aggs_ = nullptr;
};

// ---------------------------------------------------------------- index planning

void Conjuncts(TNode* n, std::vector<TNode*>& out) {
    // Only AND chains are flattened; an OR or NOT stays one conjunct and yields no range.
    if (auto* l = dynamic_cast<TLogicNode*>(n); l && l->Op == TOp::And) {
        Conjuncts(l->A.get(), out);
        Conjuncts(l->B.get(), out);
        return;
    }
    out.push_back(n);
}

const TSqlValue* ConstOf(const TNodePtr& n) {
    // A NULL constant gives no bound. Parameters are constants by now, so they count.
    auto* k = dynamic_cast<TConst*>(n.get());
    return k && !k->Value().IsNull() ? &k->Value() : nullptr;
}
int ColumnOf(const TNodePtr& n) {
    auto* c = dynamic_cast<TColumnNode*>(n.get());
    return c ? c->Column : -1;
}

// Key ranges the WHERE implies, best first: equality, then two bounds, then one.
std::vector<TKeyRange> PlanRanges(TNode* where) {
    // Builds at most one range per column from comparisons of a column with a constant, BETWEEN
    // with constant bounds and LIKE with a constant pattern. Ranges only narrow the scan, because
    // Scan still evaluates the whole WHERE on every row.
    std::vector<TKeyRange> ranges;
    if (!where) return ranges;
    std::vector<TNode*> cs;
    Conjuncts(where, cs);
    auto rangeOf = [&](int col) -> TKeyRange& {
        for (auto& r : ranges)
            if (r.Column == col) return r;
        ranges.push_back({});
        ranges.back().Column = col;
        return ranges.back();
    };
    auto setLow = [](TKeyRange& r, const TSqlValue& v, bool inclusive) {
        // The first bound found for a side is kept and later ones are ignored, so x > 5 AND x > 7
        // scans from 5. A prefix range takes no more bounds.
        if (r.HasLow || r.Prefix) return;
        r.HasLow = true;
        r.Low = v;
        r.LowInclusive = inclusive;
    };
    auto setHigh = [](TKeyRange& r, const TSqlValue& v, bool inclusive) {
        if (r.HasHigh || r.Prefix) return;
        r.HasHigh = true;
        r.High = v;
        r.HighInclusive = inclusive;
    };
    for (TNode* c : cs) {
        if (auto* cmp = dynamic_cast<TCompareNode*>(c)) {
            int col = ColumnOf(cmp->A);
            const TSqlValue* k = ConstOf(cmp->B);
            TOp op = cmp->Op;
            // When the column is on the right, the sides are swapped and the operator reversed.
            if (col < 0 || !k) {
                col = ColumnOf(cmp->B);
                k = ConstOf(cmp->A);
                // Flip: 5 < x is x > 5.
                op = op == TOp::Lt ? TOp::Gt : op == TOp::Gt ? TOp::Lt : op == TOp::Le ? TOp::Ge : op == TOp::Ge ? TOp::Le : op;
            }
            // <> gives no range.
            if (col < 0 || !k || op == TOp::Ne) continue;
            TKeyRange& r = rangeOf(col);
            // An equality replaces whatever the column had so far, and by setting both bounds it
            // makes later bounds on the column ignored.
            if (op == TOp::Eq) {
                r = TKeyRange{};
                r.Column = col;
                setLow(r, *k, true);
                setHigh(r, *k, true);
            }
            if (op == TOp::Gt || op == TOp::Ge) setLow(r, *k, op == TOp::Ge);
            if (op == TOp::Lt || op == TOp::Le) setHigh(r, *k, op == TOp::Le);
        } else if (auto* b = dynamic_cast<TBetweenNode*>(c); b && !b->Not) {
            int col = ColumnOf(b->A);
            const TSqlValue *lo = ConstOf(b->Lo), *hi = ConstOf(b->Hi);
            if (col < 0 || !lo || !hi) continue;
            TKeyRange& r = rangeOf(col);
            setLow(r, *lo, true);
            setHigh(r, *hi, true);
        } else if (auto* l = dynamic_cast<TLikeNode*>(c); l && !l->Not) {
            int col = ColumnOf(l->A);
            const TSqlValue* p = ConstOf(l->Pattern);
            if (col < 0 || !p) continue;
            // The text before the first wildcard forms the range: ab% scans keys starting with ab,
            // a pattern without wildcards acts as an equality, and %b gives no range.
            size_t w = p->Text.find_first_of("%_");
            std::string prefix = p->Text.substr(0, w);
            if (prefix.empty()) continue;
            TKeyRange& r = rangeOf(col);
            if (r.HasLow && r.HasHigh) continue;  // an equality or both bounds already
            r = TKeyRange{};
            r.Column = col;
            r.Low = TSqlValue::Of(prefix);
            if (w == std::string::npos) {
                r.HasLow = r.HasHigh = true;
                r.High = r.Low;
            } else {
                r.Prefix = true;
                r.HasLow = true;
            }
        }
    }
    auto rank = [](const TKeyRange& r) {
        // Rank 0 is equality, 1 prefix, 2 both bounds and 3 one bound; the stable sort keeps the
        // WHERE's order within a rank.
        bool eq = r.HasLow && r.HasHigh && r.LowInclusive && r.HighInclusive && CompareForSort(r.Low, r.High) == 0;
        return eq ? 0 : r.Prefix ? 1 : (r.HasLow && r.HasHigh) ? 2 : 3;
    };
    std::stable_sort(ranges.begin(), ranges.end(), [&](const TKeyRange& a, const TKeyRange& b) { return rank(a) < rank(b); });
    return ranges;
}

// ---------------------------------------------------------------- tables kept open

}  // namespace

// The tables a database opened, by path and mode, kept for later statements. Shared opens take
// in other opens' changes when a statement begins (ITable::BeginStatement). At most kLimit are
// open; the one used least recently is closed to make room.
class TTableCache {
public:
    // The most opens kept; opening one more evicts the least recently used.
    static constexpr size_t kLimit = 16;

    // The open of path in that mode, opened now when there is none; fresh tells which.
    ITable& Get(const std::string& path, bool write, bool& fresh) {
        // A path is kept once per mode, so a read open and a write open of one table are separate
        // entries. Paths compare exactly. Each hit and each new open takes the next clock value,
        // and the smallest value marks the least recently used entry.
        for (TEntry& e : entries_)
            if (e.Write == write && e.Path == path) {
                e.Used = ++clock_;
                fresh = false;
                return *e.Table;
            }
        // Opened before anything is evicted or added: a failed open leaves the cache as it was.
        std::unique_ptr<ITable> t = DriverFor(path).Open(path, write, false);
        if (entries_.size() >= kLimit) {
            auto lru = std::min_element(entries_.begin(), entries_.end(),
                                        [](const TEntry& a, const TEntry& b) { return a.Used < b.Used; });
            entries_.erase(lru);
        }
        entries_.push_back({path, write, std::move(t), ++clock_});
        fresh = true;
        return *entries_.back().Table;
    }
    // Closes the opens of path (both modes).
    void Forget(const std::string& path) {
        // Used before a table's files are dropped or replaced, and after a statement fails.
        std::erase_if(entries_, [&](const TEntry& e) { return e.Path == path; });
    }
    void Clear() { entries_.clear(); }

private:
    struct TEntry {
        std::string Path;
        bool Write = false;
        std::unique_ptr<ITable> Table;
        // Clock value of the last Get that returned this open.
        uint64_t Used = 0;
    };
    std::vector<TEntry> entries_;
    uint64_t clock_ = 0;
};

namespace {

// ---------------------------------------------------------------- execution

class TExecutor {
public:
    // The statement, parameters and callback are held by reference and must outlive Run. With no
    // cache, each table open belongs to this statement and closes with the executor.
    TExecutor(const std::string& dir, const TStmt& s, const TSqlParams& params, const TProgressCallback& progress,
              TTableCache* cache)
        : dir_(dir), s_(s), params_(params), progress_(progress), cache_(cache) {}

    // A failed statement closes the kept open it used: whatever state the failure left it in
    // is not carried into later statements.
    TSqlResult Run() {
        try {
            return RunStatement();
        } catch (...) {
            if (cache_ && !usedPath_.empty()) cache_->Forget(usedPath_);
            throw;
        }
    }

private:
    TSqlResult RunStatement() {
        // errPos_ follows the step being run, so that an engine error caught below is reported at
        // that step's place in the text; it starts at the table name.
        errPos_ = s_.Table.Pos;
        try {
            switch (s_.Kind) {
                case TStmtKind::CreateTable: return CreateTable();
                case TStmtKind::DropTable: {
                    std::string path = ExistingTable();
                    // Kept opens are closed before the files go.
                    Release(path);
                    DriverFor(path).DropTable(path);
                    return {};
                }
                case TStmtKind::CreateIndex: {
                    std::string path = ExistingTable();
                    std::vector<std::string> cols;
                    {
                        // The named columns are checked through a read open, which is released
                        // before the driver builds the index.
                        ITable& t = Acquire(path, false);
                        for (const TNamePos& c : s_.IndexColumns) {
                            if (t.ColumnIndex(c.Name) < 0) Fail(s_.Text, c.Pos, DBIERR_SQLNAME, "Unknown column " + PrintableText(c.Name));
                            cols.push_back(c.Name);
                        }
                    }
                    Release(path);
                    errPos_ = s_.Index.Pos;
                    DriverFor(path).CreateIndex(path, s_.Index.Name, cols, s_.Unique, s_.Descending, progress_);
                    return {};
                }
                case TStmtKind::DropIndex: {
                    std::string path = ExistingTable();
                    errPos_ = s_.Index.Pos;
                    Release(path);
                    DriverFor(path).DropIndex(path, s_.Index.Name);
                    return {};
                }
                case TStmtKind::Insert: return Insert();
                case TStmtKind::Update:
                case TStmtKind::Delete: return Change();
                case TStmtKind::Select: return Select();
            }
        } catch (const ESqlError&) {
            throw;
        } catch (const vcl::EDBEngineError& e) {
            // Engine errors are raised again as SQL errors at errPos_ with their own code and
            // message.
            Fail(s_.Text, errPos_, e.ErrorCode(), e.what());
        }
        return {};
    }

    // The table open in that mode for this statement: the database's kept open when there is a
    // database, else one of the statement's own.
    ITable& Acquire(const std::string& path, bool write) {
        if (!cache_) {
            // Held in owned_ until the executor ends.
            owned_.push_back(DriverFor(path).Open(path, write, false));
            return *owned_.back();
        }
        // Noted before Get, so that a failure in Get or BeginStatement also drops this path from
        // the cache in Run.
        usedPath_ = path;
        bool fresh = false;
        ITable& t = cache_->Get(path, write, fresh);
        // A fresh open already sees the files as they are; a kept one is brought up to date.
        if (!fresh) t.BeginStatement();
        return t;
    }
    // Closes the kept opens of path before something opens it exclusively or replaces its files.
    void Release(const std::string& path) {
        if (cache_) cache_->Forget(path);
    }

    // The table's file: the name as given (a bare name is a .dbf), found in the directory
    // ignoring case.
    std::string TablePath() {
        std::string name = s_.Table.Name;
        // Separators, . and .. are refused so that the name stays a file inside the database
        // directory.
        if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..")
            Fail(s_.Text, s_.Table.Pos, DBIERR_INVALIDPARAM, "A table name cannot name a directory: " + PrintableText(name));
        // A name without an extension gets .dbf, so orders becomes orders.dbf.
        if (fs::path(name).extension().empty()) name += ".dbf";
        std::error_code ec;
        // The first directory entry equal to the name ignoring case wins, so ORDERS.DBF on disk
        // serves orders. Without a match the path is built in the directory as given, which is
        // what CREATE TABLE uses for a new file.
        for (const auto& e : fs::directory_iterator(dir_, ec))
            if (EqNoCase(e.path().filename().string(), name)) return e.path().string();
        // An unreadable directory is an error; a missing file is not an error here.
        if (ec) Fail(s_.Text, s_.Table.Pos, DBIERR_NOSUCHFILE, "Cannot read the database directory " + dir_ + ": " + ec.message());
        return (fs::path(dir_) / name).string();
    }
    std::string ExistingTable() {
        std::string path = TablePath();
        DriverFor(path);  // the type is checked before the file
        std::error_code ec;
        if (!fs::exists(path, ec))
            Fail(s_.Text, s_.Table.Pos, DBIERR_NOSUCHFILE, "Table " + PrintableText(s_.Table.Name) + " does not exist");
        return path;
    }

    TSqlResult CreateTable() {
        std::string path = TablePath();
        IDriver& d = DriverFor(path);
        // Kept opens of a table being replaced are closed first.
        Release(path);
        std::vector<TColumnSpec> cols;
        for (const TColumnDefAst& c : s_.ColumnDefs) {
            // Column names must be unique ignoring case.
            for (const TColumnSpec& prev : cols)
                if (EqNoCase(prev.Name, c.Name.Name))
                    Fail(s_.Text, c.Name.Pos, DBIERR_NAMENOTUNIQUE, "Column " + PrintableText(c.Name.Name) + " appears twice");
            TColumnSpec spec{c.Name.Name, c.TypeName, c.TypeArgs};
            // errPos_ moves to the type and then to the name, so an engine error from each
            // CheckColumn call points at that part of the definition.
            errPos_ = c.TypePos;
            d.CheckColumn(spec, true);
            errPos_ = c.Name.Pos;
            d.CheckColumn(spec, false);
            cols.push_back(std::move(spec));
        }
        std::vector<std::string> key;
        for (const TNamePos& k : s_.PrimaryKey) {
            // Key columns must be defined and must appear once, ignoring case; they are passed on
            // with the definition's spelling.
            auto known = std::find_if(cols.begin(), cols.end(), [&](const TColumnSpec& c) { return EqNoCase(c.Name, k.Name); });
            if (known == cols.end()) Fail(s_.Text, k.Pos, DBIERR_SQLNAME, "Unknown column " + PrintableText(k.Name));
            for (const std::string& prev : key)
                if (EqNoCase(prev, k.Name))
                    Fail(s_.Text, k.Pos, DBIERR_NAMENOTUNIQUE, "Column " + PrintableText(k.Name) + " appears twice in the key");
            key.push_back(known->Name);
        }
        // Errors from creating the table point at the key when there is one.
        errPos_ = s_.PrimaryKey.empty() ? s_.Table.Pos : s_.PrimaryKey.front().Pos;
        d.CreateTable(path, cols, key);
        return {};
    }

    TSqlResult Insert() {
        std::string path = ExistingTable();
        ITable* t = &Acquire(path, true);
        std::vector<int> cols;
        if (s_.InsertColumns.empty()) {
            // Without a column list the values go to every column in table order.
            for (size_t i = 0; i < t->Columns().size(); ++i) cols.push_back(int(i));
        } else {
            for (const TNamePos& c : s_.InsertColumns) {
                int i = t->ColumnIndex(c.Name);
                if (i < 0) Fail(s_.Text, c.Pos, DBIERR_SQLNAME, "Unknown column " + PrintableText(c.Name));
                if (std::find(cols.begin(), cols.end(), i) != cols.end())
                    Fail(s_.Text, c.Pos, DBIERR_SQLNAME, "Column " + PrintableText(c.Name) + " appears twice");
                cols.push_back(i);
            }
        }
        // Every row is bound and checked before the first is written.
        TBinder b(s_, nullptr, params_);
        // Each row's value count must equal the column count, and a text constant for a date
        // column becomes a date here.
        std::vector<std::vector<TNodePtr>> rows;
        for (const auto& row : s_.InsertRows) {
            if (row.size() != cols.size())
                Fail(s_.Text, row.empty() ? 0 : row[0]->Pos, DBIERR_SQLSYNTAX,
                     std::to_string(row.size()) + " values for " + std::to_string(cols.size()) + " columns");
            std::vector<TNodePtr> nodes;
            for (size_t i = 0; i < row.size(); ++i) {
                nodes.push_back(b.Bind(*row[i]));
                b.Coerce(nodes.back(), t->Columns()[size_t(cols[i])].Type, "Column " + t->Columns()[size_t(cols[i])].Name);
            }
            rows.push_back(std::move(nodes));
        }
        TCtx ctx{t, nullptr};
        TSqlResult r;
        r.IsChange = true;
        // A cancel answered here stops the statement before any row is written.
        Report(0, 0, "Inserting");
        // Each row is written with New, one Write per value and Post. errPos_ follows the value
        // being written, then the table name for the post.
        InBatch(*t, [&] {
            for (auto& row : rows) {
                WriteStep(r.RowsAffected, rows.size(), "Inserting");
                t->New();
                for (size_t i = 0; i < row.size(); ++i) {
                    errPos_ = row[i]->Pos;
                    t->Write(cols[i], row[i]->Eval(ctx));
                }
                errPos_ = s_.Table.Pos;
                t->Post();
                // The number written so far, which a cancel reports.
                ++r.RowsAffected;
            }
        });
        Done("Inserted");
        return r;
    }

    // The rows a WHERE selects, through an index range when one serves it.
    template <class F>
    void Scan(ITable& t, TNode* where, TSqlResult& r, F&& each) {
        bool started = false;
        // Ranges are tried best first. The first one the table can serve opens the scan and names
        // the index; with none, the table is read in full.
        for (const TKeyRange& range : PlanRanges(where))
            if (t.StartScan(&range, &r.IndexTag)) {
                started = r.UsedIndex = true;
                break;
            }
        if (!started) t.StartScan(nullptr, nullptr);
        TCtx ctx{&t, nullptr};
        const uint64_t total = t.RowCount();
        uint64_t seen = 0;
        Report(0, 0, "Reading");
        while (t.Next()) {
            // Progress is reported every kReadStep rows as a share of RowCount, capped at 99; a
            // total of at least 1 avoids dividing by zero. 8192 rows seen of 10000 reports 81.
            if (progress_ && ++seen % kReadStep == 0) Report(int(std::min<uint64_t>(99, seen * 100 / std::max<uint64_t>(total, 1))), 0, "Reading");
            if (where) {
                const TSqlValue& v = where->Eval(ctx);
                // A NULL condition drops the row just as FALSE does.
                if (v.IsNull() || !v.Boolean) continue;
            }
            each(ctx);
        }
        Done("Read");
    }

    TSqlResult Change() {
        std::string path = ExistingTable();
        ITable* t = &Acquire(path, true);
        TBinder b(s_, t, params_);
        // The WHERE and every SET value are bound and checked before any row is read or written.
        TNodePtr where = s_.Where ? b.BindCondition(*s_.Where, "WHERE") : nullptr;
        std::vector<std::pair<int, TNodePtr>> sets;
        for (const auto& [c, e] : s_.Sets) {
            int col = t->ColumnIndex(c.Name);
            if (col < 0) Fail(s_.Text, c.Pos, DBIERR_SQLNAME, "Unknown column " + PrintableText(c.Name));
            TNodePtr n = b.Bind(*e);
            b.Coerce(n, t->Columns()[size_t(col)].Type, "Column " + t->Columns()[size_t(col)].Name);
            sets.emplace_back(col, std::move(n));
        }
        // The rows are chosen first and changed after, so that a change never moves a row
        // into the part of the scan still to come.
        TSqlResult r;
        r.IsChange = true;
        std::vector<uint64_t> ids;
        // Only row ids are kept while scanning.
        Scan(*t, where.get(), r, [&](TCtx&) { ids.push_back(t->RowId()); });
        std::vector<TSqlValue> values(sets.size());
        TCtx ctx{t, nullptr};
        const char* verb = s_.Kind == TStmtKind::Delete ? "Deleting" : "Updating";
        InBatch(*t, [&] {
        for (uint64_t id : ids) {
            WriteStep(r.RowsAffected, ids.size(), verb);
            if (s_.Kind == TStmtKind::Delete) {
                t->Delete(id);
            } else {
                t->Load(id);
                // All SET values are evaluated on the loaded row before any is written, so SET A =
                // B, B = A swaps the two.
                for (size_t i = 0; i < sets.size(); ++i) {
                    errPos_ = sets[i].second->Pos;
                    values[i] = sets[i].second->Eval(ctx);  // every value from the row as it was
                }
                for (size_t i = 0; i < sets.size(); ++i) {
                    errPos_ = sets[i].second->Pos;
                    t->Write(sets[i].first, values[i]);
                }
                errPos_ = s_.Table.Pos;
                t->Post();
            }
            ++r.RowsAffected;
        }
        });
        Done(s_.Kind == TStmtKind::Delete ? "Deleted" : "Updated");
        return r;
    }

    static std::string SourceText(const TStmt& s, const TAst& a) {
        // The statement text from the expression's start to its end, used to name a computed
        // result column; an end before the start gives an empty name.
        std::string t = s.Text.substr(size_t(a.Pos), size_t(std::max(0, a.End - a.Pos)));
        return t;
    }

    // Builds bytes that are equal exactly when the values are equal per type, used as hash keys
    // for groups and DISTINCT. Each value starts with a type digit, and text carries its length
    // first, so (ab, c) and (a, bc) differ. Numbers and dates are their in-memory bytes, so a key
    // means something only inside this process.
    static void KeyBytes(const std::vector<TSqlValue>& keys, std::string& out) {
        out.clear();
        for (const TSqlValue& v : keys) {
            out += char('0' + int(v.Type));
            switch (v.Type) {
                case TSqlType::Null: break;
                case TSqlType::Number: {
                    double d = v.Number == 0 ? 0.0 : v.Number;  // -0 and 0 group together
                    out.append(reinterpret_cast<const char*>(&d), sizeof d);
                    break;
                }
                case TSqlType::Text: {
                    uint64_t n = v.Text.size();
                    out.append(reinterpret_cast<const char*>(&n), sizeof n);
                    out += v.Text;
                    break;
                }
                case TSqlType::Date: out.append(reinterpret_cast<const char*>(&v.Julian), sizeof v.Julian); break;
                case TSqlType::Boolean: out += v.Boolean ? 'T' : 'F'; break;
            }
        }
    }

    TSqlResult Select() {
        std::string path = ExistingTable();
        ITable* t = &Acquire(path, false);
        // b binds against rows (WHERE and GROUP BY keys); when the query is grouped, gb binds
        // select items, HAVING and ORDER BY against groups.
        TBinder b(s_, t, params_);
        TNodePtr where = s_.Where ? b.BindCondition(*s_.Where, "WHERE") : nullptr;

        // A GROUP BY, or any aggregate in HAVING, the select list or ORDER BY, makes the query
        // grouped.
        bool grouped = !s_.GroupBy.empty() || HasAggregate(s_.Having.get());
        for (const auto& i : s_.Items) grouped = grouped || HasAggregate(i.Expr.get());
        for (const auto& o : s_.OrderBy) grouped = grouped || HasAggregate(o.Expr.get());

        // Group keys are bound against rows; everything after grouping against groups.
        std::vector<TNodePtr> keyNodes;
        std::vector<const TAst*> keyAsts;
        std::vector<TSqlType> keyTypes;
        for (const auto& g : s_.GroupBy) {
            if (HasAggregate(g.get())) Fail(s_.Text, g->Pos, DBIERR_SQLSYNTAX, "GROUP BY cannot hold an aggregate");
            keyNodes.push_back(b.Bind(*g));
            keyAsts.push_back(g.get());
            keyTypes.push_back(keyNodes.back()->Type);
        }
        std::vector<TAggSpec> aggs;
        TBinder gb(s_, t, params_);
        if (grouped) gb.SetGrouping(keyAsts, keyTypes, &aggs);
        TBinder& out = grouped ? gb : b;

        TSqlResult r;
        r.HasRows = true;
        // Row ids are returned only for an ungrouped, non-DISTINCT query over a table whose row
        // ids are record numbers; each id rides as the last value of its row.
        const bool rowsOfTable = !grouped && !s_.Distinct && t->RowIdsAreRecordNumbers();
        std::vector<TNodePtr> cols;
        for (const TSelectItem& item : s_.Items) {
            // * (an item without an expression) adds every table column, each with its table
            // index.
            if (!item.Expr) {
                if (grouped) Fail(s_.Text, item.Pos, DBIERR_SQLSYNTAX, "* cannot be used with GROUP BY or aggregates");
                for (size_t c = 0; c < t->Columns().size(); ++c) {
                    auto n = std::make_unique<TColumnNode>(int(c));
                    n->Type = t->Columns()[c].Type;
                    cols.push_back(std::move(n));
                    r.Columns.push_back(t->Columns()[c].Name);
                    r.SourceColumns.push_back(int(c));
                }
                continue;
            }
            // A bare unqualified column records its table column and anything else records -1. The
            // list is dropped at the end unless row ids are returned.
            r.SourceColumns.push_back(item.Expr->Kind == TAstKind::Column && item.Expr->Args.empty()
                                          ? t->ColumnIndex(item.Expr->Name)
                                          : -1);
            cols.push_back(out.Bind(*item.Expr));
            // The heading is the alias, else the column's stored spelling, else the item's source
            // text.
            if (!item.Alias.empty()) r.Columns.push_back(item.Alias);
            else if (item.Expr->Kind == TAstKind::Column) r.Columns.push_back(t->Columns()[size_t(t->ColumnIndex(item.Expr->Name))].Name);
            else r.Columns.push_back(SourceText(s_, *item.Expr));
        }
        // Number of visible columns; ORDER BY may add hidden columns after them, and the row id
        // comes last.
        const size_t shown = cols.size();
        TNodePtr having = s_.Having ? out.BindCondition(*s_.Having, "HAVING") : nullptr;
        // ORDER BY: an output column by name, alias or ordinal, or an expression kept as a
        // hidden column.
        std::vector<std::pair<size_t, bool>> order;
        for (const TOrderItem& o : s_.OrderBy) {
            const TAst& a = *o.Expr;
            size_t at = SIZE_MAX;
            // A number picks an output column counting from 1, so ORDER BY 2 sorts by index 1. A
            // fraction, 0, or a number past the visible columns is refused.
            if (a.Kind == TAstKind::Literal && a.Value.Type == TSqlType::Number) {
                double n = a.Value.Number;
                if (n != std::floor(n) || n < 1 || n > double(shown))
                    Fail(s_.Text, a.Pos, DBIERR_SQLSYNTAX, "ORDER BY position out of range (1 to " + std::to_string(shown) + ")");
                at = size_t(n) - 1;
            } else if (a.Kind == TAstKind::Column && a.Args.empty()) {
                // A bare name first matches an alias ignoring case, and then the expression is
                // compared with each select item. Anything still unmatched is bound as a hidden
                // column, so in a grouped query it must be a key or an aggregate.
                for (size_t i = 0; i < s_.Items.size() && at == SIZE_MAX; ++i)
                    if (!s_.Items[i].Alias.empty() && EqNoCase(s_.Items[i].Alias, a.Name)) at = OutputIndexOfItem(i, t->Columns().size());
            }
            if (at == SIZE_MAX) {
                for (size_t i = 0; i < s_.Items.size() && at == SIZE_MAX; ++i)
                    if (s_.Items[i].Expr && SameAst(*s_.Items[i].Expr, a)) at = OutputIndexOfItem(i, t->Columns().size());
            }
            if (at == SIZE_MAX) {
                cols.push_back(out.Bind(a));
                at = cols.size() - 1;
            }
            order.emplace_back(at, o.Desc);
        }

        std::vector<std::vector<TSqlValue>> rows;
        if (!grouped) {
            // The row id rides at the end of each row through the sort.
            Scan(*t, where.get(), r, [&](TCtx& ctx) {
                // Every column value, hidden ones included, is copied out of its node's slot.
                std::vector<TSqlValue> row;
                row.reserve(cols.size() + 1);
                for (auto& c : cols) row.push_back(c->Eval(ctx));
                if (rowsOfTable) row.push_back(TSqlValue::Of(double(t->RowId())));
                rows.push_back(std::move(row));
            });
        } else {
            std::vector<TGroup> groups;
            // Groups are found by the byte key of their GROUP BY values and are created in
            // first-seen order.
            std::unordered_map<std::string, size_t> index;
            std::vector<TSqlValue> keys(keyNodes.size());
            std::string kb;
            Scan(*t, where.get(), r, [&](TCtx& ctx) {
                for (size_t i = 0; i < keyNodes.size(); ++i) keys[i] = keyNodes[i]->Eval(ctx);
                KeyBytes(keys, kb);
                auto it = index.find(kb);
                size_t g;
                if (it == index.end()) {
                    g = groups.size();
                    // The new group gets a copy of the keys; the keys vector is reused for the
                    // next row.
                    groups.push_back({keys, std::vector<TAcc>(aggs.size())});
                    index.emplace(kb, g);
                } else {
                    g = it->second;
                }
                for (size_t i = 0; i < aggs.size(); ++i) Accumulate(aggs[i], groups[g].Accs[i], ctx);
            });
            // Aggregates without GROUP BY answer one row, over no rows too.
            if (s_.GroupBy.empty() && groups.empty()) groups.push_back({{}, std::vector<TAcc>(aggs.size())});
            // Groups come out in GROUP BY key order, NULL first, even without ORDER BY.
            std::stable_sort(groups.begin(), groups.end(), [](const TGroup& x, const TGroup& y) {
                for (size_t i = 0; i < x.Keys.size(); ++i)
                    if (int c = CompareForSort(x.Keys[i], y.Keys[i])) return c < 0;
                return false;
            });
            for (const TGroup& g : groups) {
                TCtx ctx{t, &g};
                if (having) {
                    // A HAVING that is NULL or FALSE drops the group.
                    const TSqlValue& h = having->Eval(ctx);
                    if (h.IsNull() || !h.Boolean) continue;
                }
                std::vector<TSqlValue> row;
                for (auto& c : cols) row.push_back(c->Eval(ctx));
                rows.push_back(std::move(row));
            }
        }
        if (s_.Distinct) {
            std::unordered_map<std::string, bool> seen;
            std::vector<std::vector<TSqlValue>> kept;
            std::string kb;
            for (auto& row : rows) {
                // Duplicates are judged on the visible columns only, and the first row of each is
                // kept. This happens before ORDER BY, so hidden sort values come from that first
                // row.
                KeyBytes(std::vector<TSqlValue>(row.begin(), row.begin() + long(shown)), kb);
                if (seen.emplace(kb, true).second) kept.push_back(std::move(row));
            }
            rows = std::move(kept);
        }
        // A stable multi-key sort in which a descending key reverses only that key, which puts its
        // NULLs last.
        if (!order.empty())
            std::stable_sort(rows.begin(), rows.end(), [&](const std::vector<TSqlValue>& x, const std::vector<TSqlValue>& y) {
                for (auto& [i, desc] : order)
                    if (int c = CompareForSort(x[i], y[i])) return desc ? c > 0 : c < 0;
                return false;
            });
        if (rowsOfTable) {
            r.TablePath = path;
            r.RowIds.reserve(rows.size());
            // The row id is the last value, past any hidden columns.
            for (const auto& row : rows) r.RowIds.push_back(uint64_t(row.back().Number));
        } else {
            r.SourceColumns.clear();
        }
        // Hidden ORDER BY columns and the row id are cut off.
        for (auto& row : rows) row.resize(shown);
        r.Rows = std::move(rows);
        return r;
    }

    // Where item i's first value lands in the output row (a * before it spans every column).
    size_t OutputIndexOfItem(size_t item, size_t columnCount) const {
        // Items A, *, B over a three-column table put B at 0 + 1 + 3 = 4.
        size_t at = 0;
        for (size_t i = 0; i < item; ++i) at += s_.Items[i].Expr ? 1 : columnCount;
        return at;
    }

    static void Accumulate(TAggSpec& spec, TAcc& acc, TCtx& ctx) {
        // COUNT(*) counts every row; every other aggregate skips NULL arguments, so COUNT(x)
        // counts non-null values.
        if (!spec.Arg) {
            ++acc.Count;
            return;
        }
        const TSqlValue& v = spec.Arg->Eval(ctx);
        if (v.IsNull()) return;
        ++acc.Count;
        switch (spec.Func) {
            case TAggFunc::Sum:
            case TAggFunc::Avg: acc.Sum += v.Number; break;
            case TAggFunc::Min:
                // Only a strictly smaller or larger value replaces the kept one, so among equal
                // values the first seen stays.
                if (acc.Best.IsNull() || CompareValues(v, acc.Best) < 0) acc.Best = v;
                break;
            case TAggFunc::Max:
                if (acc.Best.IsNull() || CompareValues(v, acc.Best) > 0) acc.Best = v;
                break;
            case TAggFunc::Count: break;
        }
    }

    // ---- progress and batches ----
    static constexpr uint64_t kReadStep = 4096, kWriteStep = 256;

    // Reports to the progress callback; a stop raises DBIERR_USERABORT, saying how many rows
    // were already written when there were some.
    void Report(int percent, uint64_t written, const char* what) {
        if (!progress_) return;
        const std::string text = std::string(what) + " " + s_.Table.Name;
        // A true answer continues; any other answer stops the statement with a user-abort error.
        if (progress_(percent, text)) return;
        if (written == 0) RaiseError(DBIERR_USERABORT, "Operation cancelled");
        RaiseError(DBIERR_USERABORT, "Operation cancelled after " + std::to_string(written) + " row" + (written == 1 ? "" : "s") +
                                         ", which stay written");
    }
    // The end: the statement has done its work, so the answer no longer stops anything.
    void Done(const char* what) {
        // The callback's answer is ignored here.
        if (progress_) progress_(100, std::string(what) + " " + s_.Table.Name);
    }
    // Before writing row `done` of `total`: a report every kWriteStep rows.
    void WriteStep(uint64_t done, uint64_t total, const char* what) {
        // Reports come before rows 256, 512 and so on; with 1000 rows, the report before row 512
        // gives 51. total is at least 1 whenever this runs inside a loop over rows.
        if (progress_ && done % kWriteStep == 0 && done > 0) Report(int(std::min<uint64_t>(99, done * 100 / total)), done, what);
    }
    // Runs writes inside the table's batch, closing the batch also when they fail, so that the
    // indexes are brought up to date with the rows that were written.
    template <class F>
    static void InBatch(ITable& t, F&& writes) {
        t.BeginBatch();
        try {
            writes();
        } catch (...) {
            try {
                t.EndBatch();
            } catch (...) {
                // The first failure is the one reported; the table's next writable open finds
                // and rebuilds stale indexes.
            }
            throw;
        }
        // On success, an error from EndBatch propagates.
        t.EndBatch();
    }

    std::string dir_;
    const TStmt& s_;
    const TSqlParams& params_;
    const TProgressCallback& progress_;
    TTableCache* cache_;
    std::string usedPath_;  // of the kept open this statement uses
    // Opens made without a cache; they close when the executor is destroyed.
    std::vector<std::unique_ptr<ITable>> owned_;
    // Statement text offset reported with engine errors.
    int errPos_ = 0;
};

}  // namespace
}  // namespace sql

// ====================================================================== database, statements

struct TSqlStatement::TImpl {
    std::string Directory;
    std::weak_ptr<sql::TTableCache> Tables;  // the database's, while it lives
    std::unique_ptr<sql::TStmt> Stmt;
    TProgressCallback Progress;
};

TSqlDatabase::TSqlDatabase(std::string directory)
    : directory_(std::move(directory)), tables_(std::make_shared<sql::TTableCache>()) {
    // An empty directory means the current one. The cache is shared so that statements can refer
    // to it weakly.
    if (directory_.empty()) directory_ = ".";
}
TSqlDatabase::TSqlDatabase(TSqlDatabase&&) noexcept = default;
TSqlDatabase& TSqlDatabase::operator=(TSqlDatabase&&) noexcept = default;
TSqlDatabase::~TSqlDatabase() = default;

void TSqlDatabase::CloseTables() {
    // Kept opens close; prepared statements keep working and open tables again as needed.
    if (tables_) tables_->Clear();
}

// The text is parsed on every call; Prepare parses once for a statement that runs repeatedly.
TSqlResult TSqlDatabase::Execute(std::string_view text, const TSqlParams& params) { return Prepare(text).Execute(params); }

TSqlStatement TSqlDatabase::Prepare(std::string_view text) {
    // The statement gets the directory, a weak link to the cache and the database's current
    // progress callback. A later change to the database's callback does not reach it; SetProgress
    // on the statement does.
    auto impl = std::make_unique<TSqlStatement::TImpl>();
    impl->Directory = directory_;
    impl->Tables = tables_;
    impl->Stmt = sql::Parse(text);
    impl->Progress = progress_;
    return TSqlStatement(std::move(impl));
}

TSqlStatement::TSqlStatement(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TSqlStatement::TSqlStatement(TSqlStatement&&) noexcept = default;
TSqlStatement& TSqlStatement::operator=(TSqlStatement&&) noexcept = default;
TSqlStatement::~TSqlStatement() = default;

// A copy of the parameter names the parser recorded.
std::vector<std::string> TSqlStatement::GetParamNames() const { return impl_->Stmt->ParamNames; }

TSqlResult TSqlStatement::Execute(const TSqlParams& params) {
    // While the database lives, its cache is held for the whole run; once the database is gone,
    // the run opens its tables for itself.
    std::shared_ptr<sql::TTableCache> tables = impl_->Tables.lock();
    // Each run uses a new executor, so nothing but the cache passes from one execution to the
    // next.
    return sql::TExecutor(impl_->Directory, *impl_->Stmt, params, impl_->Progress, tables.get()).Run();
}

void TSqlStatement::SetProgress(TProgressCallback progress) { impl_->Progress = std::move(progress); }

}  // namespace bde
