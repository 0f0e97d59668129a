package VIMOXbeans;

import java.io.File;
import java.util.Arrays;
import java.util.Map;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

/** Finds the beans of the jars in one search folder through their manifests. */
public class VIMOXjarFile {
    public static native void addBeanComponent(String jarPath, String className, String beanName, int environment);
    public static native void outputDebugString(String text);

    public static boolean enumBeanComponents(String folder, int environment) {
        File[] jars = new File(folder).listFiles((dir, name) -> name.toLowerCase().endsWith(".jar"));
        if (jars == null)
            return false;
        Arrays.sort(jars);
        boolean ok = true;
        for (File jar : jars) {
            try (JarFile file = new JarFile(jar)) {
                Manifest manifest = file.getManifest();
                if (manifest == null)
                    continue;
                String[] names = manifest.getEntries().keySet().toArray(new String[0]);
                Arrays.sort(names);
                for (String name : names) {
                    Attributes a = manifest.getEntries().get(name);
                    if (!"true".equalsIgnoreCase(a.getValue("Java-Bean")) || !name.endsWith(".class"))
                        continue;
                    String className = name.substring(0, name.length() - 6).replace('/', '.');
                    String beanName = className.substring(className.lastIndexOf('.') + 1);
                    addBeanComponent(jar.getPath(), className, beanName, environment);
                }
            } catch (Exception e) {
                ok = false;
            }
        }
        return ok;
    }
}
