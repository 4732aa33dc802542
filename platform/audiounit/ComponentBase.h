// Base of every component object, and the entry-point template that creates it on open and
// turns raised errors into statuses.
#pragma once

#include "platform/components/Components.h"

#include <exception>
#include <new>

// A status raised deep inside a call; the component entry returns it to the caller.
class AUStatusException : public std::exception {
public:
    explicit AUStatusException(OSStatus status) : mStatus(status) {}
    OSStatus status() const { return mStatus; }
    const char* what() const noexcept override { return "Audio Unit status"; }

private:
    OSStatus mStatus;
};

// Raises status as an AUStatusException when it is not noErr.
inline void ThrowIfError(OSStatus status) {
    if (status != noErr) throw AUStatusException(status);
}

class ComponentBase {
public:
    explicit ComponentBase(ComponentInstance instance) : mComponentInstance(instance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // Called once after construction and once before destruction, on the opening thread.
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}
    virtual OSStatus Version() { return 0x00010000; }

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }

    // Runs body and turns what it raises into a status: std::bad_alloc gives memFullErr, a
    // raised 32-bit status (AUStatusException or OSStatus) that status, a raised 16-bit OSErr
    // that status widened with its sign, anything else -1.
    template <class Body> static ComponentResult Guarded(Body&& body) noexcept {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return memFullErr;
        } catch (const AUStatusException& e) {
            return e.status();
        } catch (OSStatus s) {
            return s;
        } catch (OSErr s) {
            return ComponentResult(s);
        } catch (...) {
            return -1;
        }
    }

protected:
    ComponentInstance mComponentInstance;
};

// The entry of a component whose object type is Class: open creates the object and records
// it as the instance's storage; every other request goes to Class::ComponentEntryDispatch.
template <class Class> struct ComponentEntryPoint {
    static ComponentResult Dispatch(ComponentParameters* params, Class* obj) {
        return ComponentBase::Guarded([&]() -> ComponentResult {
            if (!params) return paramErr;
            if (params->what == kComponentOpenSelect) {
                auto instance = componentcall::arg<ComponentInstance>(params, 0);
                Class* created = new Class(instance);
                try {
                    created->PostConstructor();
                } catch (...) {
                    delete created;
                    throw;
                }
                SetComponentInstanceStorage(instance, created);
                return noErr;
            }
            if (!obj) return badComponentInstance;
            return Class::ComponentEntryDispatch(params, obj);
        });
    }
};
