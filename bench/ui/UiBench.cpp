// How long a view takes from its layout file to a localized view with its PPD popups filled:
// a generated layout of 200 controls with 30 popups, and the plug-in's own two layouts.
// Report the median: vdz_ui_bench --benchmark_repetitions=20 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cups/ppd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "common/BasicPDEView.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;
using namespace vdz::ui;
using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::BasicPdeView;
using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::vuruzoDozPPDDict;

constexpr int kPopups = 30, kControls = 200;

// The layout's owner. Its outlet is bound by name in Fixture and is how the benchmark reaches the
// loaded view.
class BenchOwner {
public:
    std::shared_ptr<Window> window;
};

// The stream is a temporary that closes with its statement, so the file is fully written when a
// later step opens it.
void write(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A bundle with a default table, a model table and one layout; a PPD with one option per popup.
struct Fixture {
    fs::path root;
    std::shared_ptr<vdz::bundle::Bundle> bundle;
    // Owned here and closed in the destructor; views receive the raw pointer, so they must not use
    // it after that.
    ppd_file_t *ppd = nullptr;

    Fixture() {
        root = fs::temp_directory_path() / ("vdz-ui-bench-" + std::to_string(::getpid()));
        fs::path contents = root / "Bench.plugin" / "Contents";
        write(contents / "Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>com.example.vdz.bench</string>"
              "<key>CFBundleDevelopmentRegion</key><string>en</string></dict></plist>\n");
        std::ostringstream table, model, ppdText, layout;
        for (int i = 0; i < kControls; ++i) table << "\"Text " << i << "\" = \"Translated " << i << "\";\n";
        // One text in four has a model entry: Text 0, 4, 8 and so on, 50 of the 200. The 3 in the
        // file name matches ZVLocalizableFileIndex in the PPD below, from which BasicPdeInterface
        // builds the same table name.
        for (int i = 0; i < kControls; i += 4) model << "\"Text " << i << "\" = \"Model " << i << "\";\n";
        write(contents / "Resources" / "en.lproj" / "Localizable.strings", table.str());
        write(contents / "Resources" / "en.lproj" / "Localizable3.strings", model.str());

        ppdText << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
                   "*LanguageEncoding: ISOLatin1\n*PCFileName: \"BENCH.PPD\"\n*Manufacturer: \"Test\"\n"
                   "*Product: \"(Bench)\"\n*ModelName: \"Bench\"\n*ShortNickName: \"Bench\"\n*NickName: \"Bench\"\n"
                   "*PSVersion: \"(3010.000) 0\"\n*ZVLocalizableFileIndex: \"3\"\n";
        // Popup number p gets an option of the same number with four choices, C0 to C3, and C0 as
        // its default.
        for (int p = 0; p < kPopups; ++p) {
            ppdText << "*OpenUI *ZVBench" << p << "/Option " << p << ": PickOne\n*DefaultZVBench" << p << ": C0\n";
            for (int c = 0; c < 4; ++c) ppdText << "*ZVBench" << p << " C" << c << "/Choice " << c << ": \"\"\n";
            ppdText << "*CloseUI: *ZVBench" << p << "\n";
        }
        write(root / "bench.ppd", ppdText.str());
        ppd = ppdOpenFile((root / "bench.ppd").c_str());

        // 30 popups, and 170 other controls: labels, buttons, fields, boxes with labels, a tab
        // view with two tabs and a table in a scroll view.
        layout << R"({"objects": [{"id": "window", "class": "Panel", "title": "Text 0", "content":
            {"id": "view", "class": "BasicPdeView", "subviews": [)";
        // Counts the controls and also decides the comma: sep() gives nothing before the first
        // item and a comma before later ones, adding one each time. Nested controls need commas of
        // their own, so they are added to the count by hand.
        int made = 0;
        auto sep = [&] { return made++ ? "," : ""; };
        for (int p = 0; p < kPopups; ++p)
            layout << sep() << R"({"id": "popup)" << p << R"(", "class": "PopUpButton", "tag": )" << (100 + p)
                   << R"(, "items": ["Text 1", "Text 2"]})";
        int text = 0;
        auto nextText = [&] { return "\"Text " + std::to_string(text++ % kControls) + "\""; };
        // Each box counts five, itself and its four labels, so the count goes from 30 to 80.
        for (int b = 0; b < 10; ++b) {
            layout << sep() << R"({"class": "Box", "title": )" << nextText() << R"(, "subviews": [)";
            for (int l = 0; l < 4; ++l)
                layout << (l ? "," : "") << R"({"class": "TextField", "editable": false, "text": )" << nextText() << "}";
            made += 4;
            layout << "]}";
        }
        // The tab view and its 20 buttons bring the count from 80 to 101; the plain views inside
        // the tabs are left out.
        layout << sep() << R"({"class": "TabView", "tabs": [{"label": "Text 3", "view": {"class": "View", "subviews": [)";
        for (int l = 0; l < 10; ++l) layout << (l ? "," : "") << R"({"class": "Button", "title": )" << nextText() << "}";
        layout << R"(]}}, {"label": "Text 4", "view": {"class": "View", "subviews": [)";
        for (int l = 0; l < 10; ++l) layout << (l ? "," : "") << R"({"class": "Button", "title": )" << nextText() << "}";
        layout << "]}}]}";
        made += 20;
        // Scroll view and table count as one, which makes 102.
        layout << sep() << R"({"class": "ScrollView", "documentView": {"class": "TableView", "columns": [
            {"title": "Text 5", "key": "name"}, {"title": "Text 6", "key": "phoneNumber"}]}})";
        // Fills up to exactly 200 with labels, buttons and editable fields in turn: 98 more, as
        // 33, 33 and 32. Each case must call sep(), since that is what moves the loop towards its
        // end.
        while (made < kControls) {
            switch (made % 3) {
            case 0: layout << sep() << R"({"class": "TextField", "editable": false, "text": )" << nextText() << "}"; break;
            case 1: layout << sep() << R"({"class": "Button", "title": )" << nextText() << "}"; break;
            default: layout << sep() << R"({"class": "TextField", "text": "typed"})"; break;
            }
        }
        layout << R"(]}}], "owner": {"window": "window"}})";
        write(contents / "Resources" / "Layouts" / "Bench.json", layout.str());

        bundle = vdz::bundle::Bundle::open(root / "Bench.plugin");
        bundle->setPreferredLanguages({"en"});
        // Both classes are registered before the first load, because the layout names BasicPdeView
        // and fills the owner's outlet by name.
        BasicPdeView::registerClass();
        ClassRegistry::shared().define<BenchOwner>("BenchOwner").outlet("window", &BenchOwner::window);
    }
    ~Fixture() {
        if (ppd) ppdClose(ppd);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Made on first use, which the benchmark does ahead of its timed loop, so generating the files is
// not measured.
Fixture &fixture() {
    static Fixture f;
    return f;
}

// The measured time covers loading, localizing and filling, and also the release of the owner at
// the end of each pass.
void BM_LoadLocalizeAndFill200Controls(benchmark::State &state) {
    Fixture &f = fixture();
    if (!f.bundle || !f.ppd) {
        state.SkipWithError("the benchmark bundle or PPD did not open");
        return;
    }
    for (auto _ : state) {
        auto owner = std::make_shared<BenchOwner>();
        if (auto loaded = LayoutLoader::loadLayoutNamed_owner(*f.bundle, "Bench", owner); !loaded) {
            state.SkipWithError(loaded.error().c_str());
            return;
        }
        // The cast is unchecked: it holds because the generated layout gives the window a
        // BasicPdeView as its content.
        auto view = std::static_pointer_cast<BasicPdeView>(owner->window->contentView());
        view->setBundle(f.bundle);
        view->setPPD(f.ppd);
        view->localizeAllControls();
        // Tag and keyword share the number the fixture gave them: popup 7 has tag 107 and keyword
        // ZVBench7.
        for (int p = 0; p < kPopups; ++p)
            view->localizePPDControl_withKeyword(view->viewWithTag(100 + p), ("ZVBench" + std::to_string(p)).c_str());
        benchmark::DoNotOptimize(view->ppdDictionaryValue()->size());
    }
}
BENCHMARK(BM_LoadLocalizeAndFill200Controls)->Unit(benchmark::kMicrosecond);

// The plug-in's own layouts, as the panel and the print check load them.
void BM_PluginLayouts(benchmark::State &state) {
    using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::VuruzoDozPdeInterface;
    VuruzoDozPdeInterface::registerClasses();
    auto bundle = vdz::bundle::Bundle::open(VDZ_BENCH_BUNDLE);
    ppd_file_t *ppd = ppdOpenFile(VDZ_BENCH_PPD);
    if (!bundle || !ppd) {
        if (ppd) ppdClose(ppd);
        state.SkipWithError("the plug-in bundle or the sample PPD did not open");
        return;
    }
    bundle->setPreferredLanguages({"en"});
    for (auto _ : state) {
        // One iteration loads both layouts, so the reported time is their sum.
        for (const char *name : {"MainPanel", "FaxSetting"}) {
            auto owner = std::make_shared<VuruzoDozPdeInterface>();
            std::vector<std::shared_ptr<Object>> top;
            if (auto loaded = LayoutLoader::loadLayoutNamed_owner(*bundle, name, owner, &top); !loaded) {
                state.SkipWithError(loaded.error().c_str());
                ppdClose(ppd);
                return;
            }
            // A top-level object can be the view itself or a window holding it; for a window, the
            // second cast replaces the result of the first. Other objects leave the view null and
            // are skipped.
            for (const auto &o : top) {
                auto view = std::dynamic_pointer_cast<BasicPdeView>(o);
                if (auto w = std::dynamic_pointer_cast<Window>(o)) view = std::dynamic_pointer_cast<BasicPdeView>(w->contentView());
                if (!view) continue;
                view->setBundle(bundle);
                view->setPPD(ppd);
                // The table ends at the entry with tag 0 and serves both layouts, so tags the
                // current one lacks are passed over. Entries with a keyword go through the PPD
                // call, the others are only localized.
                for (const auto *e = vuruzoDozPPDDict; e->tag != 0; ++e)
                    if (auto control = view->viewWithTag(e->tag)) {
                        if (e->keyword) view->localizePPDControl_withKeyword(control, e->keyword);
                        else view->localizeControl(control);
                    }
                view->localizeAllControls();
            }
        }
    }
    // Closed after the loop because each pass hands this same PPD to its views.
    ppdClose(ppd);
}
BENCHMARK(BM_PluginLayouts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
