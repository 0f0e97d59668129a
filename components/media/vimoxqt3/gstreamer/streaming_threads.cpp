/*
 * Lets each streaming task of a pipeline run on a joinable thread of its own, through a small task
 * pool class registered with GLib. useMovieStreamingThreads puts a synchronous handler on the
 * pipeline's bus; when a stream-status message tells of a new task, the handler gives that task
 * the process's one pool, whose push starts a thread and whose join waits for it. The handler has
 * to be in place before the pipeline makes its tasks.
 */
#include "streaming_threads.h"

#include <new>

namespace gstengine {

namespace {

struct Job {
    GstTaskPoolFunction function;
    gpointer data;
};

gpointer runJob(gpointer data)
{
    Job* job = static_cast<Job*>(data);
    job->function(job->data);
    delete job;
    return nullptr;
}

// Nothing to set up or to free: the threads are made per task.
void prepareNothing(GstTaskPool*, GError**)
{
}

void cleanupNothing(GstTaskPool*)
{
}

// The job belongs to this function until the thread has started; from then on runJob deletes it.
// On failure the answer is null with the error set, which joinThread takes as nothing to wait for.
gpointer pushOnOwnThread(GstTaskPool*, GstTaskPoolFunction function, gpointer data, GError** error)
{
    Job* job = new (std::nothrow) Job { function, data };
    if (!job) {
        g_set_error_literal(error, G_THREAD_ERROR, G_THREAD_ERROR_AGAIN, "out of memory");
        return nullptr;
    }
    GThread* thread = g_thread_try_new("vxmovie", runJob, job, error);
    if (!thread)
        delete job;
    return thread;
}

void joinThread(GstTaskPool*, gpointer id)
{
    if (id)
        g_thread_join(static_cast<GThread*>(id));
}

#if GST_CHECK_VERSION(1, 20, 0)
// A handle the task will not join (it was started again first): the thread
// ends by itself.
void disposeThread(GstTaskPool*, gpointer id)
{
    if (id)
        g_thread_unref(static_cast<GThread*>(id));
}
#endif

void initPoolClass(gpointer klass, gpointer)
{
    auto* pool = static_cast<GstTaskPoolClass*>(klass);
    pool->prepare = prepareNothing;
    pool->cleanup = cleanupNothing;
    pool->push = pushOnOwnThread;
    pool->join = joinThread;
#if GST_CHECK_VERSION(1, 20, 0)
    pool->dispose_handle = disposeThread;
#endif
}

GstTaskPool* movieTaskPool()
{
    // One pool for the process; GLib's types cannot be registered twice,
    // so the library stays loaded once it has registered it.
    static GstTaskPool* const pool = [] {
        const GType type = g_type_register_static_simple(GST_TYPE_TASK_POOL, "VxMovieTaskPool",
            sizeof(GstTaskPoolClass), initPoolClass, sizeof(GstTaskPool), nullptr, static_cast<GTypeFlags>(0));
        auto* made = static_cast<GstTaskPool*>(g_object_new(type, nullptr));
        // A new pool's reference is floating; sinking it makes the static its owner for good.
        gst_object_ref_sink(made);
        return made;
    }();
    return pool;
}

GstBusSyncReply giveTasksThePool(GstBus*, GstMessage* message, gpointer pool)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS)
        return GST_BUS_PASS;
    GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
    gst_message_parse_stream_status(message, &type, nullptr);
    // The pool must be set before the task starts its thread, so only the CREATE status counts.
    if (type != GST_STREAM_STATUS_TYPE_CREATE)
        return GST_BUS_PASS;
    const GValue* object = gst_message_get_stream_status_object(message);
    if (object && G_VALUE_HOLDS_OBJECT(object) && GST_IS_TASK(g_value_get_object(object)))
        gst_task_set_pool(GST_TASK(g_value_get_object(object)), static_cast<GstTaskPool*>(pool));
    // The message is passed on in every case, so the bus still delivers it to whoever reads it.
    return GST_BUS_PASS;
}

} // namespace

void useMovieStreamingThreads(GstElement* pipeline)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    if (!bus)
        return;
    gst_bus_set_sync_handler(bus, giveTasksThePool, movieTaskPool(), nullptr);
    gst_object_unref(bus);
}

} // namespace gstengine
