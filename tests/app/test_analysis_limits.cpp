/*
 * Checks how a requested depth becomes an engine limit: 16.7 gives depth 16 with a time of 2.0,
 * and no argument gives both defaults.
 */
#include "app/analysis_limits.h"

#include <QTest>

using namespace tarnwick;

class TestAnalysisLimits : public QObject {
    Q_OBJECT
private slots:
    void analysis_limit_cuts_fraction() {
        QCOMPARE(analysis_limit(16.7), (AnalysisLimit{16, 2.0}));
        QCOMPARE(analysis_limit(), (AnalysisLimit{DEFAULT_ANALYSIS_DEPTH, ANALYSIS_TIME_LIMIT}));
        QCOMPARE(ENGINE_LIMIT, analysis_limit(14));
    }
};

QTEST_GUILESS_MAIN(TestAnalysisLimits)
#include "test_analysis_limits.moc"
