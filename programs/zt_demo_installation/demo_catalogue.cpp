/*
 * Holds a fixed set of numbered messages, each in English and French, and hands it out in two
 * forms: as the raw entries, or as one block of text in a single language. Both forms read the
 * same constant table, so an entry added there shows up in both with no other change. A language
 * test guards the text form, which yields an empty string for a language the table does not cover.
 * Nothing here is modified at run time, so the functions can be called in any order and from
 * several threads.
 */
#include "programs/zt_demo_installation/demo_catalogue.hpp"

namespace demo_catalogue {

namespace {

// Plain ASCII in both languages: the editor's character conversion is left
// out of the question.  "$$" marks where an argument goes.
constexpr message table[] = {
    {1, "The greatest number of sessions is reached", "Le nombre maximal de sessions est atteint"},
    {2, "Problem in the description of the services of $$",
     "Probleme dans la description des services de $$"},
    {3, "Problem in the description of the administration services",
     "Probleme dans la description des services d'administration"},
    {4, "Protocol error: the editor sent an unexpected answer",
     "Erreur de protocole : l'editeur a envoye une reponse inattendue"},
    {5, "Internal error of the environment", "Erreur interne de l'environnement"},
    {6, "Internal or protocol error: more than one service is selected",
     "Erreur interne ou de protocole : plusieurs services sont selectionnes"},
    {7, "Unknown user", "Utilisateur inconnu"},
    {8, "Wrong password", "Mot de passe errone"},
    {9, "This editor is too old for the environment",
     "Cet editeur est trop ancien pour l'environnement"},
    {10, "The session server has ended", "Le serveur de session s'est arrete"},
    {11, "The formalism of this model is not registered",
     "Le formalisme de ce modele n'est pas enregistre"},
    {12, "The editor sent a command out of place", "L'editeur a envoye une commande inattendue"},
    {13, "A session is already open: $$", "Une session est deja ouverte : $$"},
    {14, "The program $$ cannot be found", "Le programme $$ est introuvable"},
    {15, "The working directory of the service does not exist: please ask the administrator",
     "Le repertoire de travail du service n'existe pas : voyez l'administrateur"},
    {16, "The tool ended before finishing its work",
     "L'outil s'est arrete avant la fin de son travail"},
    {17, "Problem while reading $$", "Probleme a la lecture de $$"},
    {18, "the administration menu", "le menu d'administration"},
    {19, "the services menu", "le menu des services"},
    {20, "The service was stopped: the model has changed",
     "Le service a ete arrete : le modele a change"},
    {21, "Warning: the tool's $$ library is version $$, the environment's is $$",
     "Attention : la bibliotheque $$ de l'outil est en version $$, celle de l'environnement en $$"},
    {22, "please check with the administrator of the environment",
     "voyez l'administrateur de l'environnement"},
    {23, "The tool (in $$) uses a $$ library too old: at least $$ expected, $$ found",
     "L'outil (en $$) utilise une bibliotheque $$ trop ancienne : au moins $$ attendue, $$ "
     "trouvee"},
    {24, "The tool (in $$) uses a $$ library too recent: at most $$ expected, $$ found",
     "L'outil (en $$) utilise une bibliotheque $$ trop recente : au plus $$ attendue, $$ trouvee"},
    {25, "The service cannot be run:", "Le service ne peut pas etre lance :"},
    {26, "data management", "gestion des donnees"},
    {27, "environment communication", "communication avec l'environnement"},
    {28, "user interface", "interface utilisateur"},
    {29, "Warning: the session variable $$ cannot be set while no menu is loaded",
     "Attention : la variable de session $$ ne peut etre posee sans menu charge"},
    {30, "Execution time:", "Temps d'execution :"},
    {31, "The tool did not send its end of work", "L'outil n'a pas signale la fin de son travail"},
    {32, "Loading the model", "Chargement du modele"},
    {33, "Verifying the model against the formalism $$",
     "Verification du modele selon le formalisme $$"},
    {34, "The last verification of the model failed: correct the model first",
     "La derniere verification du modele a echoue : corrigez d'abord le modele"},
    {35, "Semantic errors in the menu $$", "Erreurs semantiques dans le menu $$"},
    {36, "Syntax errors in the menu $$", "Erreurs de syntaxe dans le menu $$"},
    {37, "This formalism offers no service", "Ce formalisme n'offre aucun service"},
    {38, "Problem", "Probleme"},
    {39, "Semantic error in the menu description", "Erreur semantique dans la description du menu"},
    {40, "Syntax error in the menu description", "Erreur de syntaxe dans la description du menu"},
    {41, "Running $$", "Execution de $$"},
    {42, "Done", "Termine"},
    {43, "Ended with a problem", "Termine avec un probleme"},
    {44, "Menus brought up to date", "Menus mis a jour"},
    {45, "This editor is too old for the environment $$",
     "Cet editeur est trop ancien pour l'environnement $$"},
    {46, "No service available", "Aucun service disponible"},
    {47, "Warning: no message can be left for $$",
     "Attention : impossible de laisser un message a $$"},
    {48, "The character $$ is not allowed here", "Le caractere $$ n'est pas permis ici"},
    {49, "Unknown directory designator: $$", "Designation de repertoire inconnue : $$"},
    {50, "Unexpected end of the application", "Fin inattendue de l'application"},
    {51, "This end of the application is not supported",
     "Cette fin de l'application n'est pas prise en charge"},
    {52, "Date:", "Date :"},
    {53, "Two menu entries are the same: $$", "Deux entrees de menu sont identiques : $$"},
    {54, "File $$ not found", "Fichier $$ introuvable"},
    {55, "Error in the menu file $$ at line$$, column$$",
     "Erreur dans le fichier de menu $$ a la ligne$$, colonne$$"},
    {56, "A menu description file is missing", "Un fichier de description de menu manque"},
    {57, "Disconnected from the environment", "Deconnexion de l'environnement"},
    {58, "Administration", "Administration"},
    {59, "The administration is locked by another process",
     "L'administration est verrouillee par un autre processus"},
    {60, "No dialogue is possible while the editor is disconnected",
     "Aucun dialogue n'est possible tant que l'editeur est deconnecte"},
    {61, "Sessions cannot be suspended or restarted in mono-session mode",
     "Les sessions ne peuvent etre suspendues ou reprises en mode mono-session"},
    {62, "Zentoria $$ on $$ ($$)", "Zentoria $$ sur $$ ($$)"},
    {63, "$$ $$ ($$) uses the libraries $$, $$ and $$",
     "$$ $$ ($$) utilise les bibliotheques $$, $$ et $$"},
    {64, "The session $$ is still answering the question $$ started while you were away",
     "La session $$ repond encore a la question $$ lancee pendant votre absence"},
    {65, "The question $$ of the session $$ ended while you were away",
     "La question $$ de la session $$ s'est terminee pendant votre absence"},
    {66, "The service $$ of the session $$ has ended",
     "Le service $$ de la session $$ est termine"},
    {67, "Message from the Zentoria environment:", "Message de l'environnement Zentoria :"},
    {68, "You have messages from the environment (above)",
     "Vous avez des messages de l'environnement (ci-dessus)"},
    {69, "The formalism of this model is not installed",
     "Le formalisme de ce modele n'est pas installe"},
    {70, "The question $$ is still running in a disconnected session",
     "La question $$ s'execute encore dans une session deconnectee"},
    {71, "Display", "Afficher"},
    {73, "Message", "Message"},
    {74, "The editor has disconnected: the current question goes on and its results are kept",
     "L'editeur s'est deconnecte : la question en cours continue et ses resultats sont gardes"},
    {75, "The tool did not send its end of work in time",
     "L'outil n'a pas signale a temps la fin de son travail"},
    {76, "The workspace $$ cannot be created", "L'espace de travail $$ ne peut etre cree"},
    {116, "Select", "Choisir"},
    {117, "Cancel", "Annuler"},
    {139, "OK", "OK"},
    {206, "The version 0.0.0 is not allowed", "La version 0.0.0 n'est pas permise"},
    {207, "$$ is not a version", "$$ n'est pas une version"},
    {218, "Standard output", "Sortie standard"},
    {219, "Named pipes", "Tubes nommes"},
    {220, "Communication of the tool", "Communication de l'outil"},
    {320, "Building the menu cache of $$ on $$", "Construction du cache du menu $$ sur $$"},
    {333, "The stored results of the question $$ were deleted",
     "Les resultats gardes de la question $$ ont ete effaces"},
    {334, "Delete the stored results", "Effacer les resultats gardes"},
    {335, "Not available: no formalism is installed, or the stored results are outdated",
     "Indisponible : aucun formalisme n'est installe, ou les resultats gardes sont perimes"},
    {337, "The disconnected session was ended: its model has changed",
     "La session deconnectee a ete arretee : son modele a change"},
    {338, "A file of commands cannot be sent", "Un fichier de commandes ne peut etre envoye"},
    {339, "Bad invocation", "Appel incorrect"},
    {340, "Usage:", "Usage :"},
    {341, "This tool cannot be interrupted", "Cet outil ne peut etre interrompu"},
    {346, "The menu cache of $$ for $$ cannot be written: the disk is full",
     "Le cache de menu de $$ pour $$ ne peut etre ecrit : le disque est plein"},
    {359, "Settings of $$", "Parametres de $$"},
    {366, "The disk is full", "Le disque est plein"},
    {367, "Disk space used by the model:$$", "Place disque occupee par le modele :$$"},
    {370, "The user $$ already exists", "L'utilisateur $$ existe deja"},
};

}  // namespace

// Gives a view of the table, not a copy. The table is a constant with static lifetime, so the span
// stays valid until the program ends and the caller has nothing to free. A position in the span is
// not a message number, because the numbers have gaps: 71 sits at index 70, but 73 is at index 71
// and 116 at index 75. To find a message, compare the number field of the entries.
std::span<const message> messages() noexcept {
    // The span takes its length from the array type, so it follows the table when entries are
    // added or removed and there is no count to keep in step.
    return table;
}

// Tells whether catalogue_text has texts for this language. A caller can ask first, or call
// catalogue_text directly and test for an empty result, since both rest on this one answer.
bool has_catalogue(types_predefinis::languages l) noexcept {
    // The two languages accepted here match the two text fields of an entry. Accepting a third one
    // here alone would make catalogue_text return the English texts for it, because its choice is
    // only between French and everything else. A new language therefore needs a field in each
    // entry, a case here and a case in that choice.
    return l == types_predefinis::languages::ENGLISH || l == types_predefinis::languages::FRENCH;
}

// Builds the whole catalogue of one language in memory, one line per message in table order: the
// number, a tab, the text, a newline. Entry 42 gives "42", a tab and "Done" in English, and "42",
// a tab and "Termine" in French. No file is touched, and the caller owns the returned string.
// Unlike the two functions above it is not noexcept, since growing the string can throw when
// memory runs out.
std::string catalogue_text(types_predefinis::languages l) {
    std::string text;
    // The empty result means that the language has no catalogue. It cannot be confused with a real
    // one, as the table has entries and each adds at least its number, a tab and a newline.
    if (!has_catalogue(l)) return text;
    // Past the test above the language is either English or French, so one boolean is enough and
    // false can only mean English.
    const bool french = l == types_predefinis::languages::FRENCH;
    // The lines come out in the order of the table, which is ascending by number. A number entered
    // twice would simply produce two lines, as nothing is merged or sorted here.
    for (const message& m : table) {
        // The number is written in plain decimal without padding, so its width varies from one to
        // three digits with the present entries. The first tab, not a fixed column, separates it
        // from the text.
        text.append(std::to_string(m.number)).append("\t");
        // The text is copied as it stands, with no escaping. An entry must therefore hold no
        // newline, which would split its line in two, and should hold no tab, which is the
        // separator. The "$$" marks go through unfilled. They carry no index, so the two texts of
        // an entry must have the same number of marks with the arguments in the same order, as in
        // 65, where the question comes before the session in both.
        text.append(french ? m.french : m.english).append("\n");
    }
    // The last line ends with a newline like the others, so the text has no unfinished line at its
    // end.
    return text;
}

}  // namespace demo_catalogue
