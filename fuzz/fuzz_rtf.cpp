// links: dbv_stdctrls
// Fuzzes the RTF reader: any input is read without crashing, and what it read, written back
// as RTF, reads back to the same paragraphs, alignments and character formats.
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stdctrls/rtf.h"

namespace {

// One format per byte of each paragraph, so runs split differently still compare equal.
std::vector<std::vector<vcl::TRtfCharFormat>> Formats(const vcl::TRtfDocument& d) {
    std::vector<std::vector<vcl::TRtfCharFormat>> out;
    for (const auto& p : d.Paragraphs) {
        out.emplace_back();
        for (const auto& r : p.Runs) out.back().insert(out.back().end(), r.Text.size(), r.Format);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    vcl::TRtfDocument doc = vcl::ReadRtf(input);
    std::string written = vcl::WriteRtf(doc);
    vcl::TRtfDocument again = vcl::ReadRtf(written);
    if (doc.Paragraphs.size() != again.Paragraphs.size()) abort();
    for (size_t i = 0; i < doc.Paragraphs.size(); ++i) {
        if (doc.Paragraphs[i].PlainText() != again.Paragraphs[i].PlainText()) abort();
        if (doc.Paragraphs[i].Alignment != again.Paragraphs[i].Alignment) abort();
    }
    if (Formats(doc) != Formats(again)) abort();
    // The writer's output is its own fixed point.
    if (vcl::WriteRtf(again) != written) abort();
    return 0;
}
