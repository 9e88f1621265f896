// A fixture for the text controls: a headless session and a shown form to put them on.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/headless.h"
#include "controls/forms.h"
#include "controls/testing.h"

namespace vt = vcl::testing;

class TextTest : public ::testing::Test {
protected:
    vt::THeadlessSession session;
    vcl::TForm* form = nullptr;

    void SetUp() override {
        form = vcl::Create<vcl::TForm>(nullptr);
        form->SetBounds(100, 100, 400, 300);
        form->SetCaption("Text");
        form->Show();
        vt::ProcessMessages();
    }
    void TearDown() override {
        vcl::Free(form);
        vcl::Application->ProcessMessages();
    }
    template <class T>
    T* Add(int l, int t, int w, int h, vcl::TWinControl* parent = nullptr) {
        T* c = vcl::Create<T>(form);
        c->SetParent(parent ? parent : form);
        c->SetBounds(l, t, w, h);
        return c;
    }
    // Texts drawn in a paint log, in order.
    static std::vector<std::string> Texts(const vcl::TCanvasLog& log) {
        std::vector<std::string> out;
        for (const auto& op : log)
            if (op.Kind == vcl::ckTextOut || op.Kind == vcl::ckTextRect ||
                op.Kind == vcl::ckDrawText)
                out.push_back(op.Text);
        return out;
    }
};
