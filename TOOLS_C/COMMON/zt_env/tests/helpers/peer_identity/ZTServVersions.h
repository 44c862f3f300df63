/* The identity of the test peer: its own copy of the library's header,
 * found first on its include path (the way a tool replaces the defaults).
 *
 * The identity of a tool: its kit, name, version and legal notice.
 *
 * The library holds defaults for the four texts ("DEFAULT", "default tool
 * name", "Alpha 0.0" and a placeholder notice), which a tool replaces with
 * its own: copy this header into the tool's interface directory, change the
 * four texts below, put that directory first in the tool's include path,
 * and include the header in exactly one source of the tool after
 *     #define ZT_DEFINE_SERV_VERSIONS
 * The tool's definitions then take the place of the library's defaults.
 *
 * The three texts sent at start (name, version and notice) must together
 * stay within 200 characters, and START_TOOL within the 255-character
 * command limit. */
#ifndef ZT_SERV_VERSIONS_H
#define ZT_SERV_VERSIONS_H

#ifdef __cplusplus
extern "C" {
#endif

extern const char kZt_KitName[];
extern const char kZt_ToolName[];
extern const char kZt_ToolVersion[];
extern const char kZt_ToolCopyright[];

#ifdef ZT_DEFINE_SERV_VERSIONS
/* The library defines its defaults with this set to a weak linkage. */
#ifndef ZT_SERV_VERSIONS_LINKAGE
#define ZT_SERV_VERSIONS_LINKAGE
#endif
/* In C++ a constant is local to its file unless declared extern. */
#ifdef __cplusplus
#define ZT_SERV_VERSIONS_EXTERN extern
#else
#define ZT_SERV_VERSIONS_EXTERN
#endif
ZT_SERV_VERSIONS_LINKAGE ZT_SERV_VERSIONS_EXTERN const char kZt_KitName[] = "ZT_TESTS";
ZT_SERV_VERSIONS_LINKAGE ZT_SERV_VERSIONS_EXTERN const char kZt_ToolName[] = "zt_env_peer";
ZT_SERV_VERSIONS_LINKAGE ZT_SERV_VERSIONS_EXTERN const char kZt_ToolVersion[] = "1.0";
ZT_SERV_VERSIONS_LINKAGE ZT_SERV_VERSIONS_EXTERN const char kZt_ToolCopyright[] = "Test peer of the tool environment";
#endif

#ifdef __cplusplus
}
#endif

#endif
