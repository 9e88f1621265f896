// links: dbv_bde dbv_rtl
// Fuzzes the local SQL: any text is parsed and, when it parses, run against a fresh directory
// holding a small indexed table with a memo, with a fixed set of parameters. Statement errors
// (ESqlError, with a position inside the text) are fine; any other exception, crash, sanitizer
// report or hang is not.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bde/sql.h"

namespace {

namespace fs = std::filesystem;

const std::string& Dir() {
    static const std::string dir = [] {
        std::string t = (fs::temp_directory_path() / "fuzz_sql_XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    return dir;
}

// Puts the fixture back: one table of every column type, a tag on NAME and on AGE.
void ResetFixture() {
    for (const auto& e : fs::directory_iterator(Dir())) fs::remove_all(e.path());
    bde::TSqlDatabase db(Dir());
    db.Execute("CREATE TABLE \"PEOPLE.DBF\" (ID INTEGER, NAME CHAR(12), AGE SMALLINT, PAY NUMERIC(8,2), "
               "BORN DATE, OK BOOLEAN, NOTE BLOB(10,1))");
    const char* rows[] = {
        "(1, 'Smith', 34, 1200.5, '1990-02-03', TRUE, 'first')",
        "(2, 'Jones', 41, 99.99, '1983-11-30', FALSE, '')",
        "(3, 'smith', NULL, -5, NULL, NULL, 'x')",
        "(4, '', 0, 0, '2000-01-01', TRUE, NULL)",
    };
    for (const char* r : rows) db.Execute(std::string("INSERT INTO PEOPLE VALUES ") + r);
    db.Execute("CREATE INDEX BYNAME ON PEOPLE (NAME)");
    db.Execute("CREATE INDEX BYAGE ON PEOPLE (AGE)");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ResetFixture();
    bde::TSqlDatabase db(Dir());
    bde::TSqlParams params;
    params["N"] = bde::TSqlValue::Of(2);
    params["S"] = bde::TSqlValue::Of("Smith");
    params["D"] = bde::TSqlValue::OfDate(1990, 2, 3);
    params["B"] = bde::TSqlValue::OfBool(true);
    params["Z"] = bde::TSqlValue::Null();
    try {
        bde::TSqlStatement st = db.Prepare(text);
        st.GetParamNames();
        bde::TSqlResult r = st.Execute(params);
        for (const auto& row : r.Rows)
            for (const auto& v : row) v.ToString();
    } catch (const bde::ESqlError& e) {
        if (e.GetOffset() < 0 || size_t(e.GetOffset()) > size) __builtin_trap();
    }
    return 0;
}
