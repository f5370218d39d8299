// prefs.dat with any content: the values read are box values, and a line of
// them reads back the same.
#include "engine/prefs.h"
#include "platform/platform.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/prefs.dat");
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    int values[pelto::kPrefCount];
    const int n = pelto::readPrefs(path, values);
    if (n < 0 || n > pelto::kPrefCount) std::abort();
    for (int i = 0; i < n; ++i)
        if (values[i] < 0 || values[i] > 2) std::abort();
    if (n == pelto::kPrefCount) {
        int again[pelto::kPrefCount];
        if (pelto::parsePrefsLine(pelto::prefsLine(values), again) != pelto::kPrefCount)
            std::abort();
        for (int i = 0; i < n; ++i)
            if (again[i] != values[i]) std::abort();
    }
    return 0;
}
