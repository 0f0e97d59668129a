package Zimbrel;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * Lists the classes that the Java objects external offers: the classes the
 * filter text names (the System group), the classes below the host's
 * javacode folder (ClassPath) and below its webservices folder
 * (WebServices). Each entry is a folder, "::" and a class name; the folder
 * is ":Nasset\Group\" followed by the package with backslashes.
 */
public class listclass {
    public listclass() {}

    /** The first class path entry that contains the text, or empty. */
    public String findClassPath(String part) {
        for (String piece : System.getProperty("java.class.path", "").split(File.pathSeparator)) {
            if (part != null && piece.contains(part))
                return piece;
        }
        return "";
    }

    public boolean checkForRelativeClassPaths() {
        String outside = System.getenv("CLASSPATH");
        if (outside == null)
            return false;
        for (String piece : outside.split(File.pathSeparator)) {
            if (!piece.isEmpty() && !new File(piece).isAbsolute())
                return true;
        }
        return false;
    }

    private static String entry(String group, String className) {
        int dot = className.lastIndexOf('.');
        String pkg = dot < 0 ? "" : className.substring(0, dot).replace('.', '\\');
        String name = dot < 0 ? className : className.substring(dot + 1);
        return ":Nasset\\" + group + (pkg.isEmpty() ? "" : "\\" + pkg) + "::" + name;
    }

    private static void classesBelow(File root, File folder, List<String> out) {
        File[] files = folder.listFiles();
        if (files == null)
            return;
        java.util.Arrays.sort(files);
        for (File f : files) {
            if (f.isDirectory()) {
                classesBelow(root, f, out);
            } else if (f.getName().endsWith(".class") && !f.getName().contains("$")) {
                String relative = root.toURI().relativize(f.toURI()).getPath();
                out.add(relative.substring(0, relative.length() - 6).replace('/', '.'));
            } else if (f.getName().endsWith(".jar")) {
                classesInJar(f, out);
            }
        }
    }

    private static void classesInJar(File jar, List<String> out) {
        try (JarFile file = new JarFile(jar)) {
            Enumeration<JarEntry> entries = file.entries();
            while (entries.hasMoreElements()) {
                String name = entries.nextElement().getName();
                if (name.endsWith(".class") && !name.contains("$"))
                    out.add(name.substring(0, name.length() - 6).replace('/', '.'));
            }
        } catch (IOException e) {
            // an unreadable jar offers no classes
        }
    }

    /**
     * filter: the filter file's text, one class name a line ("#" starts a
     * comment); javaFolder: the host's java folder ending in a separator;
     * the third argument is not used.
     */
    public String[] listAllClasses(String filter, String javaFolder, String unused) {
        List<String> out = new ArrayList<>();
        String text = filter == null || filter.trim().isEmpty()
            ? "java.util.ArrayList\njava.util.Date\njava.util.HashMap\njava.util.Vector\njava.lang.StringBuilder"
            : filter;
        for (String line : text.split("\\r?\\n")) {
            String name = line.trim();
            if (name.isEmpty() || name.startsWith("#"))
                continue;
            try {
                Class.forName(name, false, listclass.class.getClassLoader());
                out.add(entry("System", name));
            } catch (Throwable e) {
                // a name that does not load is left out
            }
        }
        if (javaFolder != null) {
            List<String> found = new ArrayList<>();
            classesBelow(new File(javaFolder, "javacode"), new File(javaFolder, "javacode"), found);
            for (String name : found)
                out.add(entry("ClassPath", name));
            found.clear();
            classesBelow(new File(javaFolder, "webservices"), new File(javaFolder, "webservices"), found);
            for (String name : found)
                out.add(entry("WebServices", name));
        }
        return out.toArray(new String[0]);
    }

    /** The classes of a class file or jar (a name relative to the folder). */
    public String[] listUserClasses(String classPath, String classFile) {
        List<String> out = new ArrayList<>();
        if (classPath == null || classFile == null)
            return new String[0];
        File file = new File(classPath, classFile);
        if (classFile.endsWith(".jar")) {
            if (file.isFile())
                classesInJar(file, out);
        } else {
            String relative = classFile.endsWith(".class") ? classFile.substring(0, classFile.length() - 6)
                                                            : classFile.replace('.', File.separatorChar);
            if (new File(classPath, relative + ".class").isFile())
                out.add(relative.replace(File.separatorChar, '.'));
        }
        return out.toArray(new String[0]);
    }

    /** The jars of the web services folder. */
    public String[] listWSJars(String javaFolder) {
        List<String> out = new ArrayList<>();
        File[] files = javaFolder == null ? null : new File(javaFolder, "webservices").listFiles();
        if (files != null) {
            java.util.Arrays.sort(files);
            for (File f : files) {
                if (f.getName().endsWith(".jar"))
                    out.add(f.getName());
            }
        }
        return out.toArray(new String[0]);
    }
}
