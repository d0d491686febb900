/*
 * Keeps credentials in the desktop's Secret Service through libsecret, turning its asynchronous
 * calls into blocking ones with a time limit. Each operation takes the mutex, makes sure a session
 * is open, starts its call through run and finishes the result it gets back. An error drops the
 * session, so the next operation opens a new one; a timeout also starts a pause during which
 * operations fail at once instead of waiting again.
 */
#include "engine/secret_store_libsecret.h"

#include <libsecret/secret.h>

#include <mutex>
#include <string>

namespace qel {

namespace {

// Created on first use and kept for the life of the process. With SECRET_SCHEMA_NONE the schema
// name takes part in matching, so a change to the name or the attributes would leave entries
// already stored unfound.
const SecretSchema* qel_schema() {
  static SecretSchema* schema = secret_schema_new("qel.Credential", SECRET_SCHEMA_NONE, "service",
                                                  SECRET_SCHEMA_ATTRIBUTE_STRING, "user",
                                                  SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// One asynchronous call in flight. When the caller gives up on a call that ignores its
// cancellation, the record is left to the callback, which frees it.
struct Call {
  bool done = false;
  bool abandoned = false;
  // Holds its own reference, which run passes on to its caller or releases after a timeout.
  GAsyncResult* result = nullptr;
};

// Runs only while run iterates the private context, thus under the store's mutex, which is why the
// plain flags suffice. An abandoned call is therefore freed during some later operation.
void on_call_done(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (call->abandoned) {
    delete call;
    return;
  }
  // The caller of this callback keeps its reference only until the callback returns, while the
  // result is finished later, so another one is taken.
  call->result = G_ASYNC_RESULT(g_object_ref(result));
  call->done = true;
}

// Lives on the stack of run, so its source must be destroyed before run returns.
struct Timer {
  GCancellable* cancellable;
  bool fired = false;
};

// Cancelling only asks the call to end; its callback still has to come, which is what the grace
// period in run waits for. The source removes itself after firing once.
gboolean on_timeout(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  timer->fired = true;
  g_cancellable_cancel(timer->cancellable);
  return G_SOURCE_REMOVE;
}

// The table has no free functions and only borrows its texts, so the user string must outlive this
// object. The operations below keep it in a local declared before the attributes.
class Attributes {
 public:
  explicit Attributes(const std::string& user) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"),
                        const_cast<char*>(kCredentialService));
    g_hash_table_insert(table_, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  // A copy would release the same table a second time.
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const { return table_; }

 private:
  GHashTable* table_;
};

class LibsecretStore final : public CredentialStore {
 public:
  LibsecretStore(std::chrono::milliseconds timeout, std::chrono::milliseconds backoff)
      : timeout_(timeout), backoff_(backoff), context_(g_main_context_new()) {}

  ~LibsecretStore() override {
    if (service_) g_object_unref(service_);
    g_main_context_unref(context_);
  }

  bool reachable() override {
    // Held for the whole operation, so the context and the session serve one thread at a time and
    // other callers wait their turn.
    std::lock_guard lk(m_);
    return connect();
  }

  // Tells "no such entry" from "could not ask", so that a caller does not take an unreachable
  // service for a secret that was never stored.
  SecretRead read(std::string_view user) override {
    std::lock_guard lk(m_);
    if (!connect()) return {SecretRead::Status::Failed, {}};
    const std::string name(user);
    Attributes attrs(name);
    SecretService* service = service_;
    GAsyncResult* result = run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_lookup(service, qel_schema(), attrs.get(), c, cb, data);
    });
    // A null result means a timeout, in which case run has already released the session; the local
    // service pointer must not be used after it.
    if (!result) return {SecretRead::Status::Failed, {}};
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_finish(service, result, &error);
    g_object_unref(result);
    if (error) {
      g_error_free(error);
      drop_service();
      return {SecretRead::Status::Failed, {}};
    }
    // Null without an error is libsecret's way of saying that nothing matched.
    if (!value) return {SecretRead::Status::NoEntry, {}};
    SecretRead out{SecretRead::Status::Found, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length, so a zero byte inside the secret does not cut it short, and before the
    // value that owns the bytes is released.
    out.value.assign(bytes, length);
    secret_value_unref(value);
    return out;
  }

  bool write(std::string_view user, std::string_view value) override {
    std::lock_guard lk(m_);
    if (!connect()) return false;
    const std::string name(user);
    const std::string label = std::string(kCredentialService) + " (" + name + ")";
    Attributes attrs(name);
    const std::string text(value);
    // The value gets its own copy of the text, with the length given so that zero bytes survive.
    SecretValue* secret =
        secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain");
    SecretService* service = service_;
    GAsyncResult* result = run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_store(service, qel_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                           label.c_str(), secret, c, cb, data);
    });
    // Released before the result is looked at, so the timeout path gives it up too.
    secret_value_unref(secret);
    if (!result) return false;
    GError* error = nullptr;
    const gboolean ok = secret_service_store_finish(service, result, &error);
    g_object_unref(result);
    if (error) {
      g_error_free(error);
      drop_service();
      return false;
    }
    return ok;
  }

  // True means that no such entry is left, so removing one that never existed succeeds as well;
  // only a failed connection, a timeout or a reported error gives false.
  bool remove(std::string_view user) override {
    std::lock_guard lk(m_);
    if (!connect()) return false;
    const std::string name(user);
    Attributes attrs(name);
    SecretService* service = service_;
    GAsyncResult* result = run([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_clear(service, qel_schema(), attrs.get(), c, cb, data);
    });
    if (!result) return false;
    GError* error = nullptr;
    secret_service_clear_finish(service, result, &error);  // false without error: none there
    g_object_unref(result);
    if (error) {
      g_error_free(error);
      drop_service();
      return false;
    }
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Opens a session with the Secret Service unless one is open. Under m_.
  bool connect() {
    if (service_) return true;
    // Only a timeout sets this moment. A refused connection does not, so the next operation tries
    // again at once.
    if (Clock::now() < backoff_until_) return false;
    GAsyncResult* result = run([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
      secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, cb, data);
    });
    if (!result) return false;
    GError* error = nullptr;
    service_ = secret_service_open_finish(result, &error);
    g_object_unref(result);
    if (error) {
      g_error_free(error);
      // An error may still come with a service object; it is given up so that a non-null service_
      // stands for an open session.
      if (service_) g_object_unref(service_);
      service_ = nullptr;
    }
    return service_ != nullptr;
  }

  void drop_service() {
    if (service_) g_object_unref(service_);
    service_ = nullptr;
  }

  // Starts one asynchronous call on the private context and waits for it at most `timeout_`;
  // returns its result (to be finished and unreferenced), or null when it timed out. Under m_.
  template <class Start>
  GAsyncResult* run(Start&& start) {
    // GIO delivers a callback to the context that is the thread's default when the call starts.
    // Pushing the private one brings it to the loops below instead of the application's main loop;
    // the pop must follow on the same thread.
    g_main_context_push_thread_default(context_);
    GCancellable* cancellable = g_cancellable_new();
    auto* call = new Call;
    start(cancellable, on_call_done, call);

    Timer timer{cancellable};
    // With a timeout of 5000 ms a call that never answers holds run for about 5.5 seconds, the
    // grace period included.
    GSource* source = g_timeout_source_new(static_cast<guint>(timeout_.count()));
    g_source_set_callback(source, on_timeout, &timer, nullptr);
    g_source_attach(source, context_);
    while (!call->done && !timer.fired) g_main_context_iteration(context_, TRUE);
    g_source_destroy(source);
    g_source_unref(source);

    // A cancelled call still reports back; give it a short while to do so.
    if (!call->done) {
      GSource* grace = g_timeout_source_new(500);
      Timer grace_timer{cancellable};
      g_source_set_callback(grace, on_timeout, &grace_timer, nullptr);
      g_source_attach(grace, context_);
      while (!call->done && !grace_timer.fired) g_main_context_iteration(context_, TRUE);
      g_source_destroy(grace);
      g_source_unref(grace);
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context_);

    // Read out before the record is deleted; after being abandoned it belongs to the callback and
    // is not touched here again.
    GAsyncResult* result = call->result;
    const bool done = call->done;
    if (done) {
      delete call;
    } else {
      call->abandoned = true;  // the callback frees it if it ever comes
    }
    // Decided by the timer, not by whether a result came: with a timeout of 5000 ms, an answer at
    // 5200 ms arrives within the grace period but is still thrown away, and the pause begins.
    if (timer.fired) {
      // The service is hung or waits for a prompt: leave it alone for a while.
      if (result) g_object_unref(result);
      result = nullptr;
      drop_service();
      backoff_until_ = Clock::now() + backoff_;
    }
    return result;
  }

  std::mutex m_;
  const std::chrono::milliseconds timeout_;
  const std::chrono::milliseconds backoff_;
  // Iterated only inside run, so callbacks wait here until an operation is under way.
  GMainContext* context_;
  // Null while no session is open; connect fills it and drop_service empties it.
  SecretService* service_ = nullptr;
  Clock::time_point backoff_until_{};
};

}  // namespace

// Contacts nothing yet: the session is opened by the first operation, so a hung service cannot
// delay the creation of the store.
std::shared_ptr<CredentialStore> make_libsecret_store(std::chrono::milliseconds timeout,
                                                      std::chrono::milliseconds backoff) {
  return std::make_shared<LibsecretStore>(timeout, backoff);
}

}  // namespace qel
