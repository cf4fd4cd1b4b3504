#pragma once
// The language of the words our own windows and tools show beside the plug-in's: the one the
// plug-in's bundle would choose among its English and German folders, so that a window never
// mixes the two.
namespace vdz::bundle {

// Whether the user's first language of English and German (Bundle::userPreferredLanguages) is
// German; English when neither is among them.
bool userLanguageIsGerman();

}  // namespace vdz::bundle
