#pragma once

// The engine's two configurations. They differ only in the size of the
// colour tables and of the local-tone table: fast previews of an interactive
// change on several photos use the small one, everything else the full one.

#include <QStringView>

namespace tv::develop {

struct DevelopEngineConfig
{
    double clarityRadiusFactor = 0.0285;
    double clarityStrength = 0.4875;
    double smoothingRadius = 1.2;
    double smoothingStrength = 0.15;
    double smoothingRange = 0.009;
    int lumSteps = 257;
    int baseSteps = 65;
    double sharpenStrength = 1.2;
    double sharpenThresholdScale = 0;
    int lutSize = 33;

    static const DevelopEngineConfig &full()
    {
        static const DevelopEngineConfig config;
        return config;
    }
    static const DevelopEngineConfig &fast()
    {
        static const DevelopEngineConfig config = [] {
            DevelopEngineConfig c;
            c.lumSteps = 97;
            c.baseSteps = 25;
            c.lutSize = 13;
            return c;
        }();
        return config;
    }
    // A look signature that ends in "#fast" names the fast configuration.
    static const DevelopEngineConfig &forSignature(QStringView signature)
    {
        return signature.endsWith(u"#fast") ? fast() : full();
    }
};

} // namespace tv::develop
