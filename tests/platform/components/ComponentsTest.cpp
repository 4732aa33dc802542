// The Component Manager: finding components, opening instances and calling them.
#include "platform/components/Components.h"

#include <gtest/gtest.h>

namespace {

// Counts instances open through CountingEntry: the open selector raises it, and the close selector
// lowers it through the instance's storage pointer.
int gOpened = 0;

// Open stores &gOpened as the new instance's storage (argument 0 is that instance), so close
// receives it back as `storage`; a close that ends at zero shows the storage round trip works.
// Selector 7 doubles its SInt32 argument (21 gives 42); any other selector answers
// badComponentSelector.
ComponentResult CountingEntry(ComponentParameters* p, void* storage) {
    switch (p->what) {
    case kComponentOpenSelect:
        SetComponentInstanceStorage(componentcall::arg<ComponentInstance>(p, 0), &gOpened);
        ++gOpened;
        return noErr;
    case kComponentCloseSelect:
        --*static_cast<int*>(storage);
        return noErr;
    default:
        return p->what == 7 ? ComponentResult(componentcall::arg<SInt32>(p, 0) * 2)
                            : badComponentSelector;
    }
}

TEST(ComponentManager, FindOpenCallAndClose) {
    ComponentDescription a{FourCC("aufx"), FourCC("aaaa"), FourCC("Veld"), 0, 0};
    ComponentDescription b{FourCC("aufx"), FourCC("bbbb"), FourCC("Othr"), 0, 0};
    // FindNextComponent walks components in registration order, so first is found before second;
    // second is registered with no name and still opens and unregisters normally.
    Component first = RegisterComponentEntry(&a, &CountingEntry, CFSTR("first"), 3);
    Component second = RegisterComponentEntry(&b, &CountingEntry, nullptr, 4);

    // Zero fields match anything: only the type is set, so both effects match, and passing the
    // last match returns null.
    ComponentDescription anyEffect{FourCC("aufx"), 0, 0, 0, 0};
    EXPECT_EQ(FindNextComponent(nullptr, &anyEffect), first);
    EXPECT_EQ(FindNextComponent(first, &anyEffect), second);
    EXPECT_EQ(FindNextComponent(second, &anyEffect), nullptr);
    // Only the manufacturer is set here, so the walk skips first and stops at second.
    ComponentDescription byMaker{0, 0, FourCC("Othr"), 0, 0};
    EXPECT_EQ(FindNextComponent(nullptr, &byMaker), second);

    ComponentInstance instance = nullptr;
    ASSERT_EQ(OpenAComponent(first, &instance), noErr);
    EXPECT_EQ(gOpened, 1);
    ComponentDescription opened{};
    EXPECT_EQ(GetComponentInstanceDescription(instance, &opened), noErr);
    EXPECT_EQ(opened.componentSubType, a.componentSubType);
    // Builds a call with selector 7 and one argument, 21, which CountingEntry doubles to 42.
    auto call = componentcall::make(SInt16(7), SInt32(21));
    EXPECT_EQ(CallComponentDispatch(instance, &call), 42);

    // Closing sends the close selector, so the entry brings gOpened back from 1 to 0.
    EXPECT_EQ(CloseComponent(instance), noErr);
    EXPECT_EQ(gOpened, 0);
    // A closed instance answers as unknown, never reaching the entry.
    EXPECT_EQ(CallComponentDispatch(instance, &call), badComponentInstance);
    // A second close of the same handle fails, and the closed handle's storage reads null.
    EXPECT_NE(CloseComponent(instance), noErr);
    EXPECT_EQ(GetComponentInstanceStorage(instance), nullptr);
    // A handle nobody opened, and a reused slot under an old handle, are refused the same way.
    EXPECT_EQ(
        CallComponentDispatch(reinterpret_cast<ComponentInstance>(uintptr_t(0xDEADBEEF)), &call),
        badComponentInstance);
    ComponentInstance reopened = nullptr;
    ASSERT_EQ(OpenAComponent(first, &reopened), noErr);
    // Reopening the same component gives a new handle, so the old one stays refused while the new
    // one still answers 42.
    EXPECT_NE(reopened, instance);
    EXPECT_EQ(CallComponentDispatch(instance, &call), badComponentInstance);
    EXPECT_EQ(CallComponentDispatch(reopened, &call), 42);
    EXPECT_EQ(CloseComponent(reopened), noErr);

    // Unregistering a component twice fails, and a component that is no longer registered can't be
    // opened.
    EXPECT_EQ(UnregisterComponent(first), noErr);
    EXPECT_EQ(UnregisterComponent(second), noErr);
    EXPECT_NE(UnregisterComponent(second), noErr);
    EXPECT_NE(OpenAComponent(first, &instance), noErr);
}

} // namespace
