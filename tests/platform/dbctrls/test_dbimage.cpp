// TDBImage over a dBase table with a general (binary) memo field: pictures round-trip as
// bytes, load on request, survive bytes that are no picture, and move through the clipboard.
#include "dbctrls/dbctrls.h"
#include "dbctrls_test_util.h"
#include "graphics/clipbrd.h"

#include <cstdio>

using namespace vcl;
using namespace win;

namespace {
struct DBImageTest : dbctest::DBCtrlTest {
    TTable* pics = nullptr;
    TDataSource* picSource = nullptr;
    TDBImage* img = nullptr;
    void SetUp() override {
        dbctest::DBCtrlTest::SetUp();
        bde::TDbfTable::Create(dir / "pics.dbf", {{"NAME", 'C', 10}, {"PIC", 'G'}});
        {
            auto t = bde::TDbfTable::Open(dir / "pics.dbf", {.Exclusive = true});
            for (const char* n : {"one", "two"}) {
                bde::TDbfRecord r(t);
                r.SetText(0, n);
                t->Post(r);
            }
        }
        pics = Create<TTable>(form);
        pics->SetDatabaseName(dir.Path());
        pics->SetTableName("pics.dbf");
        pics->Open();
        picSource = Create<TDataSource>(form);
        picSource->SetDataSet(pics);
        img = Add<TDBImage>(form, 10, 10, 60, 60);
        img->SetDataSource(picSource);
        img->SetDataField("PIC");
    }
    // A small bitmap whose pixels differ by position.
    static TOwned<TBitmap> Picture(int w, int h, TColor base) {
        auto b = MakeOwned<TBitmap>();
        b->SetPixelFormat(pf24bit);
        b->SetSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b->GetCanvas()->SetPixels(x, y, TColor(base + x * 16 + y * 4096));
        return b;
    }
    // What an independent reader (Debian's python3-dbfread) finds in the first record's
    // picture, in hex; empty when the reader is not installed.
    std::string ReadByDbfread() {
        std::string cmd = "/usr/bin/python3 -c \"import sys, dbfread; "
                          "r = list(dbfread.DBF(sys.argv[1]))[0]['PIC']; "
                          "print(r.hex(), end='')\" " + (dir / "pics.dbf") + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            if (pclose(p) != 0) out.clear();
        }
        return out;
    }
    std::string StoredBytes(int recNo) {
        auto t = bde::TDbfTable::Open(dir / "pics.dbf");
        bde::TDbfRecord r(t);
        r.Load(uint32_t(recNo));
        return r.GetMemoRaw(1);
    }
};
}  // namespace

TEST_F(DBImageTest, APictureRoundTripsThroughAGeneralField) {
    EXPECT_EQ(pics->FieldByName("PIC")->GetDataType(), ftGraphic);
    EXPECT_EQ(img->GetPicture()->GetGraphic(), nullptr);
    auto bmp = Picture(5, 3, 0x102030);
    img->GetPicture()->Assign(bmp.get());
    EXPECT_EQ(pics->GetState(), dsEdit);
    pics->Post();
    // The stored bytes are the picture's own file, untouched by any code page.
    std::string bytes = StoredBytes(1);
    ASSERT_GT(bytes.size(), 14u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    // Another reader of dBase files sees the same bytes.
    std::string seen = ReadByDbfread();
    if (!seen.empty()) {
        std::string hex;
        for (unsigned char ch : bytes) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", ch);
            hex += b;
        }
        EXPECT_EQ(seen, hex);
    }
    pics->Next();
    EXPECT_EQ(img->GetPicture()->GetGraphic(), nullptr);
    pics->Prior();
    TGraphic* g = img->GetPicture()->GetGraphic();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetWidth(), 5);
    EXPECT_EQ(g->GetHeight(), 3);
    auto* back = dynamic_cast<TBitmap*>(g);
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(back->GetCanvas()->GetPixels(x, y), bmp->GetCanvas()->GetPixels(x, y)) << x << "," << y;
    // Clearing the picture clears the field.
    img->GetPicture()->Assign(nullptr);
    pics->Post();
    EXPECT_EQ(StoredBytes(1), "");
}

TEST_F(DBImageTest, BytesThatAreNoPictureAreShownAsSuchAndLeftAlone) {
    std::string junk("\x00\x1A\xFF not a picture", 17);
    pics->Edit();
    pics->FieldByName("PIC")->SetAsString(junk);
    pics->Post();
    EXPECT_FALSE(img->LoadError().empty());
    EXPECT_EQ(img->GetPicture()->GetGraphic(), nullptr);
    EXPECT_NE(dbctest::PaintedText(img).find(img->LoadError()), std::string::npos);
    // Moving on and back, and posting another field, keep the bytes as they were.
    pics->Next();
    pics->Prior();
    pics->Edit();
    pics->FieldByName("NAME")->SetAsString("uno");
    pics->Post();
    EXPECT_EQ(StoredBytes(1), junk);
}

TEST_F(DBImageTest, WithoutAutoDisplayThePictureLoadsOnRequest) {
    auto bmp = Picture(4, 4, 0x405060);
    img->GetPicture()->Assign(bmp.get());
    pics->Post();
    img->SetAutoDisplay(false);
    pics->Next();
    pics->Prior();
    EXPECT_FALSE(img->PictureLoaded());
    EXPECT_EQ(dbctest::PaintedText(img), "(PIC)");
    vt::DoubleClick(img);
    EXPECT_TRUE(img->PictureLoaded());
    ASSERT_NE(img->GetPicture()->GetGraphic(), nullptr);
    // Stretched, the picture fills the client; centred, it keeps its size in the middle.
    auto drawOf = [&] {
        for (const TCanvasOp& op : vt::PaintLog(img))
            if (op.Kind == ckDraw || op.Kind == ckStretchDraw) return op;
        return TCanvasOp{};
    };
    img->SetStretch(true);
    EXPECT_EQ(drawOf().Kind, ckStretchDraw);
    EXPECT_EQ(drawOf().Rect, img->GetClientRect());
    img->SetStretch(false);
    TCanvasOp op = drawOf();
    EXPECT_EQ(op.Kind, ckDraw);
    EXPECT_EQ(op.Rect.Width(), 4);
    EXPECT_EQ(op.Rect.Left, (img->GetClientWidth() - 4) / 2);
}

TEST_F(DBImageTest, ClipboardKeysCopyCutAndPasteWhenTheLinkCanEdit) {
    auto bmp = Picture(3, 2, 0x112233);
    img->GetPicture()->Assign(bmp.get());
    pics->Post();
    img->SetFocus();
    Clipboard()->Clear();
    vt::PressKey('C', {ssCtrl});
    ASSERT_NE(Clipboard()->GetGraphic(), nullptr);
    EXPECT_EQ(Clipboard()->GetGraphic()->GetWidth(), 3);
    // Pasted into the second record: edit mode, then stored.
    pics->Next();
    vt::PressKey('V', {ssCtrl});
    EXPECT_EQ(pics->GetState(), dsEdit);
    pics->Post();
    EXPECT_EQ(StoredBytes(2), StoredBytes(1));
    // Read-only: cut and paste change nothing.
    img->SetReadOnly(true);
    vt::PressKey('X', {ssCtrl});
    vt::PressKey(VK_INSERT, {ssShift});
    EXPECT_NE(img->GetPicture()->GetGraphic(), nullptr);
    EXPECT_EQ(pics->GetState(), dsBrowse);
    // Cut empties the picture and the field.
    img->SetReadOnly(false);
    vt::PressKey(VK_DELETE, {ssShift});
    EXPECT_EQ(img->GetPicture()->GetGraphic(), nullptr);
    pics->Post();
    EXPECT_EQ(StoredBytes(2), "");
}
