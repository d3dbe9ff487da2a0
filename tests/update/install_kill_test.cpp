// The launcher stopped dead at every step of an update, then started again: the viewer is
// always wholly the old one or wholly the new one, `Ver` names the one that is there, and the
// next update completes. The update runs in a child process that kills itself with SIGKILL at a
// named point, as a killed launcher would stop it (a kill keeps what the page cache holds; the
// power cut is power_cut_test's).

#include "tests/update/install_fixture.h"

namespace {

class KillAtEveryStep : public InstallFixture {
protected:
    enum Expect { Old, New };
    struct Case {
        const char* point;
        qint64 count;
        Expect expect;
        bool journal; // a journal was on disk when it stopped
    };
    // Stops an update at each case's point, starts again, and checks that the viewer is the
    // old or the new one as the case expects, and that the next update completes.
    void killAtEveryStep(const std::vector<Case>& cases);
};

void KillAtEveryStep::killAtEveryStep(const std::vector<Case>& cases) {
    // What an update that nothing stops leaves.
    QTemporaryDir reference;
    const QString ref = reference.path() + u'/';
    installOld(ref);
    const FolderSnapshot oldTree = tree(ref);
    ASSERT_EQ(update(ref, QStringLiteral("none"), 0), 0) << childError().toStdString();
    const FolderSnapshot newTree = tree(ref);
    ASSERT_NE(oldTree, newTree);
    ASSERT_EQ(로컬버젼읽기(ref), kNew);

    for (const Case& c : cases) {
        const std::string what = std::string(c.point) + " " + std::to_string(c.count);
        QTemporaryDir exe;
        const QString dir = exe.path() + u'/';
        installOld(dir);
        ASSERT_EQ(update(dir, QString::fromLatin1(c.point), c.count), -1)
            << what << ": the child was to stop there; " << childError().toStdString();

        // The start after the stop.
        설치복구(dir, {}, [&dir](const QString& v) { 로컬버젼쓰기(dir, v); });
        const bool isNew = tree(dir) == newTree;
        EXPECT_TRUE(isNew || tree(dir) == oldTree)
            << what << ": neither the old nor the new viewer";
        EXPECT_EQ(isNew, c.expect == New) << what;
        EXPECT_EQ(로컬버젼읽기(dir), c.expect == New ? kNew : kOld) << what;
        EXPECT_EQ(log(dir).count(QStringLiteral("interrupted install")), c.journal ? 1 : 0)
            << what << ": " << log(dir).toStdString();
        EXPECT_EQ(readFileBytes(dir + QStringLiteral("dorvan")), "the launcher") << what;

        // And the next update completes, from whatever was left.
        EXPECT_EQ(update(dir, QStringLiteral("none"), 0), 0)
            << what << ": " << childError().toStdString();
        EXPECT_TRUE(tree(dir) == newTree) << what;
        EXPECT_EQ(로컬버젼읽기(dir), kNew) << what;
        EXPECT_TRUE(QDir(dir + QStringLiteral(".dorvan-update"))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty())
            << what;
    }
}

TEST_F(KillAtEveryStep, TheViewerIsWhollyOldOrWhollyNewAndTheNextUpdateCompletes) {
    // Six files go in: Merovan.EXE, data/shared.dat, fonts/a.ttf, lib/libview.so,
    // lib/plugins/p.so, readme.txt, in this order.
    killAtEveryStep({
        {"fetch", kMiB, Old, false},
        {"fetched", 1, Old, false},
        {"verified", 1, Old, false},
        {"unpacked", 1, Old, false},
        {"unpacked", 3, Old, false},
        {"unpacked", 6, Old, false},
        {"journal", 1, Old, true},
        {"moved", 1, Old, true},
        {"moved", 2, Old, true},
        {"moved", 4, Old, true},
        {"moved", 5, Old, true},
        {"moved", 6, New, true},
        {"placed", 1, New, true},
        {"recorded", 1, New, true},
    });
}

// The same by the release's delta, which also takes two files away: they are gone only when the
// whole new release is in place.
TEST_F(KillAtEveryStep, ByTheDeltaTooWithTheFilesItDrops) {
    publishDelta();
    // The six files are built in staging/, go in as above, then lib/old-plugin.so and
    // docs/old.txt go (in name order).
    killAtEveryStep({
        {"fetch", 1, Old, false},
        {"fetched", 1, Old, false},
        {"verified", 1, Old, false},
        {"built", 1, Old, false},
        {"built", 6, Old, false},
        {"journal", 1, Old, true},
        {"moved", 1, Old, true},
        {"moved", 6, Old, true},
        {"removed", 1, Old, true},
        {"removed", 2, New, true},
        {"placed", 1, New, true},
        {"recorded", 1, New, true},
    });
}

} // namespace
