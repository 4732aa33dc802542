// The frame: full drawing, idle redraws of dirty controls, mouse routing, ownership.
#include "tests/platform/vstgui/VSTGUITestSupport.h"

namespace {

// Logs its draws and clicks; fills its rectangle with its colour.
class TestControl : public CControl {
public:
    // The deleted pointer may be null. The default grey reads back as 0x7f7f7f.
    TestControl(const CRect& size, const char* name, std::vector<std::string>* log, bool* deleted,
                CColor colour = kGreyCColor)
        : CControl(size), name(name), log(log), deleted(deleted), colour(colour) {}
    // Sets the caller's flag, so a test can see when the frame deleted the control.
    ~TestControl() override {
        if (deleted) *deleted = true;
    }
    // Outline plus fill colours the whole rectangle. Clearing the dirty flag keeps idle from
    // drawing the control again.
    void draw(CDrawContext* context) override {
        log->push_back(std::string("draw ") + name);
        context->setFrameColor(colour);
        context->setFillColor(colour);
        context->drawRect(size);
        context->fillRect(size);
        setDirty(false);
    }
    // Logs the point as the frame passes it in.
    void mouse(CDrawContext*, CPoint& where, long) override {
        log->push_back(std::string("mouse ") + name + " " + std::to_string(where.h) + "," +
                       std::to_string(where.v));
    }

private:
    const char* name;
    std::vector<std::string>* log;
    bool* deleted;
    CColor colour;
};

class FrameTest : public VSTGUITest {
protected:
    // The frame takes the control, so tests never delete it themselves.
    TestControl* add(const CRect& size, const char* name, bool* deleted = nullptr) {
        auto* control = new TestControl(size, name, &log, deleted);
        frame->addView(control);
        return control;
    }
};

// New controls are dirty, yet idle draws nothing until the first frame->draw. After that, a dirty
// control is drawn once, and the second idle finds a's flag already cleared by its draw.
TEST_F(FrameTest, IdleRedrawsOnlyDirtyControlsAndOnlyAfterAFullDraw) {
    TestControl* a = add(CRect(0, 0, 10, 10), "a");
    TestControl* b = add(CRect(20, 0, 30, 10), "b");
    frame->idle(); // new controls are dirty, but nothing was drawn yet
    EXPECT_TRUE(log.empty());

    frame->draw();
    EXPECT_EQ(log, (std::vector<std::string>{"draw a", "draw b"}));
    log.clear();
    frame->idle();
    EXPECT_TRUE(log.empty());

    b->setValue(0.7f);
    frame->idle();
    EXPECT_EQ(log, std::vector<std::string>{"draw b"});
    log.clear();
    a->setDirty();
    frame->idle();
    frame->idle();
    EXPECT_EQ(log, std::vector<std::string>{"draw a"});
}

// The background is painted green through an offscreen context. After forget, only the frame's
// reference remains. The control's grey then covers (15, 15) over the background.
TEST_F(FrameTest, DrawsItsBackgroundThenTheViewsOnTheWindow) {
    auto* background = new CBitmap(*frame, kWidth, kHeight);
    CDrawContext* context = frame->createDrawContext();
    auto* painter = new COffscreenContext(context, background, true);
    painter->setFillColor(kGreenCColor);
    painter->setFrameColor(kGreenCColor);
    painter->drawRect(CRect(0, 0, kWidth, kHeight));
    painter->fillRect(CRect(0, 0, kWidth, kHeight));
    painter->forget();
    context->forget();
    frame->setBackground(background);
    background->forget();
    EXPECT_EQ(background->getNbReference(), 1); // the frame's

    add(CRect(10, 10, 20, 20), "a");
    frame->draw();
    EXPECT_EQ(pixel(5, 5), 0x00ff00u);
    EXPECT_EQ(pixel(15, 15), 0x7f7f7fu);
}

// "over" was added last, so it takes (25, 30). Once its mouse is disabled, the same point goes to
// "under", and (100, 100) reaches no one.
TEST_F(FrameTest, AClickGoesToTheLastAddedViewUnderThePointThatTakesTheMouse) {
    add(CRect(0, 0, 50, 50), "under");
    TestControl* over = add(CRect(20, 20, 40, 40), "over");
    click({{25, 30}});
    click({{5, 5}});
    click({{100, 100}}); // nothing there
    over->setMouseEnabled(false);
    click({{25, 30}});
    EXPECT_EQ(log, (std::vector<std::string>{"mouse over 25,30", "mouse under 5,5",
                                             "mouse under 25,30"}));
}

// LoggingEditor logs the edit and idle calls with the tag 7, and the frame reports the control as
// its edit view while the edit is open.
TEST_F(FrameTest, EditsAndIdleProcessingGoToTheEditor) {
    TestControl* control = add(CRect(0, 0, 10, 10), "a");
    control->setTag(7);
    control->beginEdit();
    EXPECT_EQ(frame->getEditView(), control);
    control->doIdleStuff();
    control->endEdit();
    EXPECT_EQ(log, (std::vector<std::string>{"begin 7", "idle", "end 7"}));
}

// removeView with false detaches without deleting. A plain removeView deletes, and a second
// removal of the same view returns false. Forgetting the frame deletes the views it still holds,
// but not the detached one.
TEST_F(FrameTest, TheFrameOwnsItsViews) {
    bool keptDeleted = false, removedDeleted = false, ownedDeleted = false;
    TestControl* kept = add(CRect(0, 0, 10, 10), "kept", &keptDeleted);
    TestControl* removed = add(CRect(0, 0, 10, 10), "removed", &removedDeleted);
    add(CRect(0, 0, 10, 10), "owned", &ownedDeleted);
    EXPECT_TRUE(frame->removeView(kept, false));
    EXPECT_TRUE(frame->removeView(removed));
    EXPECT_TRUE(removedDeleted);
    EXPECT_FALSE(frame->removeView(removed, false));
    EXPECT_EQ(frame->getNbViews(), 1);

    frame->forget();
    // Nulling the pointer stops the fixture's TearDown from forgetting the frame again.
    frame = nullptr;
    EXPECT_TRUE(ownedDeleted);
    EXPECT_FALSE(keptDeleted);
    kept->forget();
    EXPECT_TRUE(keptDeleted);
}

// With no focus view, both key calls return -1 and the wheel returns false.
TEST_F(FrameTest, KeysWithoutAFocusViewAreNotUsed) {
    add(CRect(0, 0, 10, 10), "a");
    VstKeyCode key{0, VKEY_UP, 0};
    EXPECT_EQ(frame->onKeyDown(key), -1);
    EXPECT_EQ(frame->onKeyUp(key), -1);
    EXPECT_FALSE(frame->onWheel(nullptr, CPoint(100, 100), 1.f));
}

// run returns 0, as a cancelled dialog would.
TEST(FileSelectorTest, AnswersAsACancelledDialog) {
    CFileSelector selector(nullptr);
    EXPECT_EQ(selector.run(nullptr), 0);
}

} // namespace
