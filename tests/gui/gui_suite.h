// Registration of the Qt Test suites that gui_tests runs: each suite's source file
// registers its class with SYLVORA_GUI_SUITE(ClassName).
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace sylvora::test {

using SuiteFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<SuiteFactory>& Suites() {
    static std::vector<SuiteFactory> suites;
    return suites;
}

inline bool RegisterSuite(SuiteFactory factory) {
    Suites().push_back(std::move(factory));
    return true;
}

}  // namespace sylvora::test

#define SYLVORA_GUI_SUITE(Class)                           \
    [[maybe_unused]] static const bool registered##Class = \
        ::sylvora::test::RegisterSuite([] { return std::unique_ptr<QObject>(new Class); });
