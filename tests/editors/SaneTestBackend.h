// SANE's own "test" backend as the scanner of the tests: a configuration folder whose dll.conf
// lists it (or nothing) and whose test.conf gives its defaults, named to SANE by SANE_CONFIG_DIR
// before the first SANE session of the process. Header-only.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace SaneTestBackend {

// The backends SANE loads: the test backend, or none at all.
inline bool WriteDllConf(const QString &folder, bool withTest) {
    QFile conf(folder + QStringLiteral("/dll.conf"));
    return conf.open(QIODevice::WriteOnly | QIODevice::Truncate) && conf.write(withTest ? "test\n" : "") >= 0;
}

// Two devices whose page is an 80 x 100 mm solid black gray picture at 50 dpi; SANE_CONFIG_DIR
// points at folder afterwards.
inline bool Configure(const QString &folder) {
    if (!QDir().mkpath(folder) || !WriteDllConf(folder, true))
        return false;
    QFile test(folder + QStringLiteral("/test.conf"));
    if (!test.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    test.write("number_of_devices 2\nmode Gray\ndepth 8\nhand-scanner false\nthree-pass false\n"
               "three-pass-order RGB\nresolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n"
               "resolution 50.0\ntest-picture \"Solid black\"\ninvert-endianess false\nread-limit false\n"
               "read-limit-size 1\nread-delay false\nread-delay-duration 1000\nread-status-code \"Default\"\n"
               "fuzzy-parameters false\nppl-loss 0\nnon-blocking false\nselect-fd false\n"
               "enable-test-options false\ngeometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
               "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n");
    test.close();
    qputenv("SANE_CONFIG_DIR", folder.toLocal8Bit());
    return true;
}

} // namespace SaneTestBackend
