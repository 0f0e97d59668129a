#include "live_connect.h"

#include "url_rules.h"

namespace nptulb {

namespace {

// The stored text a getter or setter of the given property name reaches.
std::string* parameterOf(PluginInstance& instance, std::string_view property)
{
    if (property == "VimoxServer")
        return &instance.server;
    if (property == "WebServerUrl")
        return &instance.webServerUrl;
    if (property == "WebServerScript")
        return &instance.webServerScript;
    if (property == "VimoxLibrary")
        return &instance.library;
    if (property == "VimoxClass")
        return &instance.className;
    if (property.size() == 6 && property.substr(0, 5) == "Param" && property[5] >= '1' && property[5] <= '9')
        return &instance.params[size_t(property[5] - '0')];
    return nullptr;
}

} // namespace

bool registerJavaClass(JavaRuntime* runtime, const char* userAgent)
{
    if (!runtime || !userAgent)
        return false;
    std::string agent = asciiLower(userAgent);
    if (agent.find("mozilla") == std::string::npos)
        return false;
    if (!runtime->findClass("TULB")) {
        runtime->throwException("java/lang/ClassNotFoundException", "TULB");
        return false;
    }
    return true;
}

std::optional<std::string> javaGet(const PluginInstance* instance, std::string_view method)
{
    if (!instance)
        return std::nullopt;
    if (method == "GetRedirectURL")
        return instance->redirectUrl.empty() ? std::nullopt : std::optional<std::string>(instance->redirectUrl);
    if (method == "GetRedirectFrame")
        return instance->redirectFrame.empty() ? std::nullopt : std::optional<std::string>(instance->redirectFrame);
    if (method == "GetRedirectBrowserWindowProperties")
        return instance->redirectProperties.empty() ? std::nullopt
                                                    : std::optional<std::string>(instance->redirectProperties);
    if (method.substr(0, 3) != "Get")
        return std::nullopt;
    std::string* stored = parameterOf(const_cast<PluginInstance&>(*instance), method.substr(3));
    if (!stored)
        return std::nullopt;
    return *stored;
}

bool javaSet(PluginInstance* instance, std::string_view method, std::string_view value,
    const std::function<void(PluginInstance&)>& reconnect)
{
    if (!instance || method.substr(0, 3) != "Set")
        return false;
    std::string* stored = parameterOf(*instance, method.substr(3));
    if (!stored)
        return false;
    stored->assign(value);
    if (method == "SetVimoxClass" && instance->inst) {
        instance->paintPlaceholder = false;
        if (reconnect)
            reconnect(*instance);
    }
    return true;
}

void javaPrintToStdout(PluginData* data, std::string_view text, const std::function<void(PluginData&)>& setUpAgain)
{
    if (!data)
        return;
    data->text.assign(text);
    if (data->subclassed && setUpAgain)
        setUpAgain(*data);
}

} // namespace nptulb
