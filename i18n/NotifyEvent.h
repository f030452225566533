// A callback bound to an object's member function taking the sender, as the
// Windows toolkit's notify events are. Two events are equal when they name
// the same target object and the same member function.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstring>
#include <functional>
#include <type_traits>
#include <typeindex>

class TNotifyEvent {
  public:
    TNotifyEvent() = default;

    template <class T>
    TNotifyEvent(T* target, void (T::*method)(QObject* Sender)) : m_target(target), m_class(typeid(T))
    {
        static_assert(sizeof(method) <= sizeof(m_methodBytes), "member pointer too large");
        std::memcpy(m_methodBytes, &method, sizeof(method));
        m_methodSize = sizeof(method);
        if constexpr (std::is_base_of_v<QObject, T>) {
            // A target that has been destroyed makes the event empty.
            QPointer<T> guard(target);
            m_alive = [guard] { return !guard.isNull(); };
        }
        m_call = [target, method](QObject* sender) { (target->*method)(sender); };
    }

    // True when there is nothing to call: no target, or its object is gone.
    [[nodiscard]] bool isEmpty() const { return m_target == nullptr || !m_call || (m_alive && !m_alive()); }

    void operator()(QObject* sender) const { m_call(sender); }

    friend bool operator==(const TNotifyEvent& a, const TNotifyEvent& b)
    {
        return a.m_target == b.m_target && a.m_class == b.m_class && a.m_methodSize == b.m_methodSize &&
               std::memcmp(a.m_methodBytes, b.m_methodBytes, a.m_methodSize) == 0;
    }

  private:
    const void* m_target = nullptr;
    std::type_index m_class = typeid(void);
    unsigned char m_methodBytes[4 * sizeof(void*)] = {};
    std::size_t m_methodSize = 0;
    std::function<bool()> m_alive;
    std::function<void(QObject*)> m_call;
};

// TNotifyEvent(this, &TfrmMain::LanguageLoaded) spelt as a helper.
template <class T> [[nodiscard]] TNotifyEvent MakeNotifyEvent(T* target, void (T::*method)(QObject* Sender))
{
    return TNotifyEvent(target, method);
}
