// The engine's PDF module: the objects and decoded content streams of a file
// through qpdf. Image, font, profile and attachment data never enter the view.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "extract/pdf_module.h"

namespace {

// Raised through qpdf's decoder when the view is full; qpdf turns it into a
// failed decode, which is what stops it.
struct Full {};

class View {
 public:
  View(std::size_t budget, MirnPdfSink sink, void* context) : left_(budget), sink_(sink), context_(context) {}

  bool full() const { return full_; }

  void add(const char* data, std::size_t size) {
    if (full_) return;
    const std::size_t n = std::min(size, left_);
    if (n > 0) sink_(context_, data, n);
    left_ -= n;
    if (n < size || left_ == 0) full_ = true;
  }
  void add(const std::string& text) {
    add(text.data(), text.size());
    add("\n", 1);
  }

 private:
  std::size_t left_;
  MirnPdfSink sink_;
  void* context_;
  bool full_ = false;
};

class ViewPipeline : public Pipeline {
 public:
  explicit ViewPipeline(View& view) : Pipeline("mirn view", nullptr), view_(view) {}
  void write(unsigned char const* data, size_t len) override {
    view_.add(reinterpret_cast<const char*>(data), len);
    if (view_.full()) throw Full{};
  }
  void finish() override {}

 private:
  View& view_;
};

class Builder {
 public:
  Builder(QPDF& pdf, View& view) : pdf_(pdf), view_(view) {}

  // A broken page tree or object leaves out what it holds; the rest stands.
  void build() {
    try {
      add_pages();
    } catch (...) {
    }
    try {
      add_other_objects();
    } catch (...) {
    }
  }

 private:
  void add_pages() {
    for (QPDFObjectHandle page : pdf_.getAllPages()) {
      if (view_.full()) return;
      visit(page);
      view_.add(page.unparseResolved());
      QPDFPageObjectHelper helper(page);
      for (QPDFObjectHandle& content : helper.getPageContents()) add_stream(content);
      add_forms(helper.getAttribute("/Resources", false));
    }
  }

  void add_other_objects() {
    for (QPDFObjectHandle& object : pdf_.getAllObjects()) {
      if (view_.full()) return;
      if (!visit(object)) continue;
      view_.add(object.isStream() ? object.getDict().unparseResolved() : object.unparseResolved());
    }
  }

  // True the first time an object is seen.
  bool visit(const QPDFObjectHandle& object) {
    if (!object.isIndirect()) return true;
    return seen_.insert(object.getObjGen()).second;
  }

  void add_stream(QPDFObjectHandle stream) {
    if (view_.full() || !stream.isStream() || !visit(stream)) return;
    view_.add(stream.getDict().unparseResolved());
    ViewPipeline pipe(view_);
    try {
      stream.pipeStreamData(&pipe, 0, qpdf_dl_generalized, true, false);
    } catch (const Full&) {
    }
    view_.add("\n", 1);
  }

  void add_forms(QPDFObjectHandle resources, int depth = 0) {
    if (depth > 16 || !resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& key : xobjects.getKeys()) {
      if (view_.full()) return;
      QPDFObjectHandle form = xobjects.getKey(key);
      if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
      if (form.isIndirect() && seen_.count(form.getObjGen())) continue;
      add_stream(form);
      add_forms(form.getDict().getKey("/Resources"), depth + 1);
    }
  }

  QPDF& pdf_;
  View& view_;
  std::set<QPDFObjGen> seen_;
};

int view(const char* path, std::size_t budget, MirnPdfSink sink, void* context) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(true);
  try {
    pdf.processFile(path);
  } catch (...) {
    // Unreadable, damaged past recovery, or locked with a password.
    return MIRN_PDF_NOT_OPENED;
  }
  View out(budget, sink, context);
  Builder(pdf, out).build();
  return MIRN_PDF_OK;
}

constexpr MirnPdfApi kApi = {MIRN_PDF_ABI, view};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MirnPdfApi* mirn_pdf_module(void) { return &kApi; }
