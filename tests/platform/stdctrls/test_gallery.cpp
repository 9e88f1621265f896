// Every standard control together: a form file holding them all reads back and writes the
// same text, and the gallery picture (docs/controls-gallery.png) shows each one normal,
// focused and disabled.
#include <cstdio>
#include <memory>

#include "classes/filer.h"
#include "gallery.h"
#include "platform/controls/controls_test_util.h"
#include "support/paths.h"

using namespace vcl;
using namespace win;

namespace {
constexpr int kNameW = 100, kCellW = 210, kGap = 8, kHeadH = 22;

// The first control inside c (or c) that takes the focus the way a user's Tab would.
TWinControl* FocusTarget(TControl* c) {
    auto* w = dynamic_cast<TWinControl*>(c);
    if (!w) return nullptr;
    if (w->GetTabStop() && w->CanFocus()) return w;
    return w->FindNextControl(nullptr, true, true, false);
}

// How many pixels of r differ between two pictures.
int Differing(TBitmap* a, TBitmap* b, const TRect& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) n += a->GetPixel(x, y) != b->GetPixel(x, y);
    return n;
}
}  // namespace

namespace {
// The drive box reads the gallery folder's mount table for the test's lifetime.
struct GalleryTest : WinTest {
    void SetUp() override {
        std::string dir = gallery::SampleFolder();
        SetDriveSources(dir + "/mounts", dir);
    }
    void TearDown() override {
        WinTest::TearDown();
        SetDriveSources("", "");
    }
};
}  // namespace

TEST_F(GalleryTest, AFormWithEveryStandardControlRoundTrips) {
    gallery::RegisterKinds();
    TForm* f = NewForm(400, 1400);
    f->SetName("Everything");
    int y = 4;
    auto kinds = gallery::Kinds();
    for (const auto& k : kinds) {
        k.make(f, f, Bounds(8, y, 200, k.height), std::string("The") + (k.name + 1));
        y += k.height + 4;
    }
    // Linked file controls keep their links through the file.
    auto* dirs = static_cast<TDirectoryListBox*>(f->FindComponent("TheDirectoryListBox"));
    auto* files = static_cast<TFileListBox*>(f->FindComponent("TheFileListBox"));
    dirs->SetFileList(files);
    static_cast<TDriveComboBox*>(f->FindComponent("TheDriveComboBox"))->SetDirList(dirs);
    std::string text = ComponentToText(f);
    for (const auto& k : kinds)
        EXPECT_NE(text.find(std::string(": ") + k.name + "\n"), std::string::npos) << k.name;
    TForm* g = NewForm(400, 1400);
    ReadComponentFromText(text, g);
    EXPECT_EQ(ComponentToText(g), text);
    // Each control came back as its own class with what it shows.
    ASSERT_EQ(g->ComponentCount(), f->ComponentCount());
    for (int i = 0; i < f->ComponentCount(); ++i) {
        TComponent* a = f->Components(i);
        TComponent* b = g->FindComponent(a->GetName());
        ASSERT_NE(b, nullptr) << a->GetName();
        EXPECT_EQ(b->ClassName(), a->ClassName());
    }
    EXPECT_EQ(static_cast<TMaskEdit*>(g->FindComponent("TheMaskEdit"))->GetEditText(),
              static_cast<TMaskEdit*>(f->FindComponent("TheMaskEdit"))->GetEditText());
    EXPECT_EQ(static_cast<TRichEdit*>(g->FindComponent("TheRichEdit"))->GetLines()->GetCommaText(),
              "\"Bold and plain\",\"Red text\"");
    EXPECT_EQ(static_cast<TPageControl*>(g->FindComponent("ThePageControl"))->PageCount(), 3);
    EXPECT_EQ(static_cast<TNotebook*>(g->FindComponent("TheNotebook"))->GetPageIndex(), 1);
    EXPECT_EQ(static_cast<TImage*>(g->FindComponent("TheImage"))->GetPicture()->GetWidth(), 64);
    EXPECT_EQ(static_cast<TOutline*>(g->FindComponent("TheOutline"))->GetItemCount(), 6);
    auto* files2 = static_cast<TFileListBox*>(g->FindComponent("TheFileListBox"));
    EXPECT_EQ(files2->GetMask(), "*.DBF;*.MDX;*.DBT");
    auto* dirs2 = static_cast<TDirectoryListBox*>(g->FindComponent("TheDirectoryListBox"));
    EXPECT_EQ(dirs2->GetFileList(), files2);
    EXPECT_EQ(static_cast<TDriveComboBox*>(g->FindComponent("TheDriveComboBox"))->GetDirList(), dirs2);
}

TEST_F(GalleryTest, GalleryShowsEveryControlNormalFocusedAndDisabled) {
    auto kinds = gallery::Kinds();
    // Two halves side by side, each a column of names and three columns of states.
    const size_t half = (kinds.size() + 1) / 2;
    const int groupW = kNameW + 3 * kCellW;
    int heights[2] = {kHeadH, kHeadH};
    for (size_t i = 0; i < kinds.size(); ++i) heights[i >= half] += kinds[i].height + kGap;
    // A screen large enough for the whole picture.
    struct ScreenGuard {
        int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        ~ScreenGuard() {
            SetSystemMetrics(SM_CXSCREEN, w);
            SetSystemMetrics(SM_CYSCREEN, h);
        }
    } screen;
    SetSystemMetrics(SM_CXSCREEN, 2 * groupW + 100);
    SetSystemMetrics(SM_CYSCREEN, std::max(heights[0], heights[1]) + 200);
    TForm* f = NewForm(2 * groupW + 40, std::max(heights[0], heights[1]) + 40, "Standard controls");
    f->SetLeft(0);
    f->SetTop(0);
    f->Show();
    f->SetClientWidth(2 * groupW + 8);
    f->SetClientHeight(std::max(heights[0], heights[1]) + 4);
    auto label = [&](const std::string& text, int x, int y, bool bold) {
        auto* l = Create<TLabel>(f);
        l->SetParent(f);
        l->SetLeft(x);
        l->SetTop(y);
        l->SetCaption(text);
        if (bold) l->GetFont()->SetStyle({fsBold});
    };
    const char* heads[] = {"Normal", "Focused", "Disabled"};
    for (int g = 0; g < 2; ++g)
        for (int col = 0; col < 3; ++col) label(heads[col], g * groupW + kNameW + col * kCellW + 4, 4, true);
    struct Row {
        TRect cells[3];
        TControl* controls[3];
        bool disabledDiffers;
    };
    std::vector<Row> rows;
    int ys[2] = {kHeadH, kHeadH};
    int n = 0;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const auto& k = kinds[i];
        int g = i >= half;
        int x0 = g * groupW, y = ys[g];
        label(k.name, x0 + 6, y + (k.height - 13) / 2, false);
        Row row{};
        row.disabledDiffers = k.disabledLooksDifferent;
        for (int col = 0; col < 3; ++col) {
            TRect cell = Bounds(x0 + kNameW + col * kCellW, y - kGap / 2, kCellW, k.height + kGap);
            row.cells[col] = cell;
            // Each cell is a plain panel of its own, so that radio buttons and grouped speed
            // buttons of different cells do not act on each other.
            auto* holder = Create<TPanel>(f);
            holder->SetParent(f);
            holder->SetBevelOuter(bvNone);
            holder->SetBoundsRect(Rect(cell.Left + 1, cell.Top, cell.Right - 1, cell.Bottom));
            TRect r = Bounds(3, kGap / 2, kCellW - 12, k.height);
            row.controls[col] = k.make(f, holder, r, "C" + std::to_string(n++));
            if (col == 2)
                for (TControl* c : holder->ControlList()) c->SetEnabled(false);
        }
        rows.push_back(row);
        ys[g] += k.height + kGap;
    }
    vt::ProcessMessages();
    std::unique_ptr<TBitmap> shot(RenderForm(f, false));
    std::unique_ptr<TBitmap> normal(RenderForm(f, false));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // The disabled look differs from the normal one.
        if (row.disabledDiffers) {
            int diff = 0;
            TRect a = row.cells[0], b = row.cells[2];
            for (int yy = a.Top; yy < a.Bottom; ++yy)
                for (int xx = a.Left; xx < a.Right; ++xx)
                    diff += normal->GetPixel(xx, yy) != normal->GetPixel(xx + (b.Left - a.Left), yy);
            EXPECT_GT(diff, 0) << kinds[i].name << " looks the same disabled";
        }
        // The focused cell: rendered with the focus there, copied into the picture.
        TWinControl* target = FocusTarget(row.controls[1]);
        if (!target) continue;
        target->SetFocus();
        vt::ProcessMessages();
        ASSERT_TRUE(target->Focused()) << kinds[i].name;
        std::unique_ptr<TBitmap> focused(RenderForm(f, false));
        EXPECT_GT(Differing(focused.get(), normal.get(), row.cells[1]), 0)
            << kinds[i].name << " shows no focus";
        const TRect& c = row.cells[1];
        for (int yy = c.Top; yy < c.Bottom; ++yy)
            for (int xx = c.Left; xx < c.Right; ++xx) shot->ScanLine(yy)[xx] = focused->ScanLine(yy)[xx];
    }
    // Rules between the columns make the picture easier to read.
    for (int g = 0; g < 2; ++g)
        for (int col = 0; col <= 3; ++col) {
            int x = g * groupW + kNameW + col * kCellW - (col == 3 ? 1 : 0);
            for (int yy = kHeadH - kGap / 2; yy < ys[g] - kGap / 2; ++yy) shot->ScanLine(yy)[x] = 0xA0A0A0;
        }
    std::string file = dbvtest::SourceDir() + "/docs/controls-gallery.png";
    shot->SaveToPngFile(file);
    std::unique_ptr<TPngImage> png(Create<TPngImage>());
    png->LoadFromFile(file);
    EXPECT_EQ(png->GetWidth(), f->GetClientWidth());
    EXPECT_EQ(png->GetHeight(), f->GetClientHeight());
}
