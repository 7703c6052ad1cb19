<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AddressOpening</name>
    <message>
        <source>Tovrin</source>
        <translation>Tovrin</translation>
    </message>
    <message>
        <source>The address could not be opened: no program to open it was found (xdg-open is missing) or it failed. Copy the address and open it in a web browser.</source>
        <translation>Die Adresse konnte nicht geöffnet werden: Es wurde kein Programm gefunden, das sie öffnet (xdg-open fehlt), oder es ist gescheitert. Kopieren Sie die Adresse und öffnen Sie sie in einem Webbrowser.</translation>
    </message>
    <message>
        <source>Copy Address</source>
        <translation>Adresse kopieren</translation>
    </message>
</context>
<context>
    <name>BackupProgram</name>
    <message>
        <source>a backup program</source>
        <translation>ein Sicherungsprogramm</translation>
    </message>
</context>
<context>
    <name>BackupStopError</name>
    <message>
        <source>Failed to stop Time Machine backup</source>
        <translation>Die Sicherung konnte nicht angehalten werden</translation>
    </message>
    <message>
        <source>No backup tool is available</source>
        <translation>Kein Sicherungswerkzeug verfügbar</translation>
    </message>
</context>
<context>
    <name>BlockingProcess</name>
    <message>
        <source>the shell that started tovrin (%1, pid %2)</source>
        <translation>die Shell, die tovrin gestartet hat (%1, PID %2)</translation>
    </message>
    <message>
        <source>the program that started tovrin (%1, pid %2)</source>
        <translation>das Programm, das tovrin gestartet hat (%1, PID %2)</translation>
    </message>
</context>
<context>
    <name>CacheProgress</name>
    <message>
        <source>Writing cached data… %1 left at %2/s</source>
        <translation>Zwischengespeicherte Daten werden geschrieben… noch %1, %2/s</translation>
    </message>
    <message>
        <source>Writing cached data… about %1 left at %2/s</source>
        <translation>Zwischengespeicherte Daten werden geschrieben… noch etwa %1, %2/s</translation>
    </message>
    <message>
        <source>Writing cached data… %1 left</source>
        <translation>Zwischengespeicherte Daten werden geschrieben… noch %1</translation>
    </message>
    <message>
        <source>Writing cached data… about %1 left</source>
        <translation>Zwischengespeicherte Daten werden geschrieben… noch etwa %1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>unknown option %1</source>
        <translation>unbekannte Option %1</translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation>unerwartetes Argument %1</translation>
    </message>
    <message>
        <source>no mount path given</source>
        <translation>kein Einhängepfad angegeben</translation>
    </message>
    <message>
        <source>unexpected argument %1 (one mount path at a time)</source>
        <translation>unerwartetes Argument %1 (ein Einhängepfad auf einmal)</translation>
    </message>
    <message>
        <source>--force does not go with --quit-holders or --force-quit</source>
        <translation>--force passt nicht zu --quit-holders oder --force-quit</translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation>unbekannter Befehl %1</translation>
    </message>
    <message>
        <source>Usage: tovrin list [--json]
Prints the mounted external volumes and the processes holding each.
  --json      the same as one JSON array, for scripts
</source>
        <translation>Aufruf: tovrin list [--json]
Zeigt die eingehängten externen Volumes und die Prozesse, die sie jeweils belegen.
  --json      dasselbe als ein JSON-Array, für Skripte
</translation>
    </message>
    <message>
        <source>Usage: tovrin eject [--quit-holders | --force-quit | --force] [--] &lt;mount path&gt;
Ejects one volume; refused while anything holds it, unless:
  --quit-holders  quit the programs holding it, then eject
  --force-quit    the same, force-quitting what does not quit
  --force         end every holder and eject whatever holds it
  --              ends the options: a path that starts with &quot;-&quot; follows
Volumes mounted inside it are ejected first, each the same way.
</source>
        <translation>Aufruf: tovrin eject [--quit-holders | --force-quit | --force] [--] &lt;Einhängepfad&gt;
Wirft ein Volume aus; abgelehnt, solange etwas es belegt, außer mit:
  --quit-holders  die Programme beenden, die es belegen, dann auswerfen
  --force-quit    dasselbe, und sofort beenden, was sich nicht beendet
  --force         alles beenden, was es belegt, und in jedem Fall auswerfen
  --              beendet die Optionen: ein Pfad, der mit &quot;-&quot; beginnt, folgt
Darin eingehängte Volumes werden zuerst ausgeworfen, jedes ebenso.
</translation>
    </message>
    <message>
        <source>Usage: tovrin [--window | --force-onboarding] | list [--json] | eject [options] &lt;mount path&gt;
       tovrin --version | --help | &lt;command&gt; --help
  (no command)        run in the system tray (in a desktop session; else as &quot;list&quot;)
  --window            also open the drives window (of the running one, if any)
  --force-onboarding  also open the first-run window (of the running one, if any)
  list                print the mounted external volumes and their holders
  eject               eject one volume
Exit status: 0 done, 1 it could not be done, 2 bad usage.
</source>
        <translation>Aufruf: tovrin [--window | --force-onboarding] | list [--json] | eject [Optionen] &lt;Einhängepfad&gt;
        tovrin --version | --help | &lt;Befehl&gt; --help
  (kein Befehl)       im Infobereich laufen (in einer Desktop-Sitzung; sonst wie &quot;list&quot;)
  --window            auch das Laufwerksfenster öffnen (des laufenden Tovrin, falls eines läuft)
  --force-onboarding  auch das Willkommensfenster öffnen (des laufenden Tovrin, falls eines läuft)
  list                die eingehängten externen Volumes und ihre Belegungen anzeigen
  eject               ein Volume auswerfen
Rückgabewert: 0 erledigt, 1 es ging nicht, 2 falscher Aufruf.
</translation>
    </message>
    <message>
        <source>%1 opens a window and needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)</source>
        <translation>%1 öffnet ein Fenster und braucht eine Desktop-Sitzung (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt)</translation>
    </message>
</context>
<context>
    <name>EjectVolumeCommand</name>
    <message>
        <source>(user %1)</source>
        <translation>(Benutzer %1)</translation>
    </message>
    <message>
        <source>, or eject with --force-quit to end it (unsaved work is lost)</source>
        <translation>, oder mit --force-quit auswerfen, um es zu beenden (nicht Gesichertes geht verloren)</translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation>(unbekannt)</translation>
    </message>
    <message>
        <source>%1 was safely ejected.</source>
        <translation>%1 wurde sicher ausgeworfen.</translation>
    </message>
    <message>
        <source>It is no external volume; unmount it first: %1</source>
        <translation>Es ist kein externes Volume; zuerst aushängen: %1</translation>
    </message>
    <message>
        <source>%1 is mounted inside %2: ejecting it first.</source>
        <translation>%1 ist in %2 eingehängt und wird zuerst ausgeworfen.</translation>
    </message>
    <message>
        <source>%1 was not ejected: %2, mounted inside it, is still there.</source>
        <translation>%1 wurde nicht ausgeworfen: %2, darin eingehängt, ist noch da.</translation>
    </message>
    <message>
        <source>Quit on the way:</source>
        <translation>Dabei beendet:</translation>
    </message>
    <message>
        <source>Ended by force (unsaved work in them is lost):</source>
        <translation>Zwangsweise beendet (nicht Gesichertes darin ist verloren):</translation>
    </message>
    <message>
        <source>%1 was not ejected: %2 is using the volume</source>
        <translation>%1 wurde nicht ausgeworfen: %2 verwendet das Volume</translation>
    </message>
    <message>
        <source>It is also in use by</source>
        <translation>Es wird außerdem verwendet von</translation>
    </message>
    <message>
        <source>%1 was not ejected: it is in use by</source>
        <translation>%1 wurde nicht ausgeworfen: es wird verwendet von</translation>
    </message>
    <message>
        <source>%1 was not ejected: %2</source>
        <translation>%1 wurde nicht ausgeworfen: %2</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>%1 was not ejected: it is still held by %2</source>
        <translation>%1 wurde nicht ausgeworfen: %2 belegt es noch</translation>
    </message>
    <message>
        <source>%1 was not ejected: it is still held</source>
        <translation>%1 wurde nicht ausgeworfen: es ist noch belegt</translation>
    </message>
    <message>
        <source>%1 was not ejected: the backup did not let go of it in time</source>
        <translation>%1 wurde nicht ausgeworfen: die Sicherung hat es nicht rechtzeitig freigegeben</translation>
    </message>
    <message>
        <source>tovrin: &quot;%1&quot; is not a mounted external volume</source>
        <translation>tovrin: „%1“ ist kein eingehängtes externes Volume</translation>
    </message>
    <message>
        <source>tovrin: &quot;%1&quot; is not a mounted external volume (%2)</source>
        <translation>tovrin: „%1“ ist kein eingehängtes externes Volume (%2)</translation>
    </message>
    <message>
        <source>Writing cached data...</source>
        <translation>Zwischengespeicherte Daten werden geschrieben…</translation>
    </message>
</context>
<context>
    <name>EjectionError</name>
    <message>
        <source>Failed to unmount: %1</source>
        <translation>Aushängen fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Volume not found</source>
        <translation>Datenträger nicht gefunden</translation>
    </message>
</context>
<context>
    <name>EjectionService</name>
    <message>
        <source>the disk tool did not finish within %1 s</source>
        <translation>das Datenträgerwerkzeug wurde nicht innerhalb von %1 s fertig</translation>
    </message>
    <message>
        <source>the disk tool was ended by signal %1</source>
        <translation>das Datenträgerwerkzeug wurde durch Signal %1 beendet</translation>
    </message>
    <message>
        <source>the disk tool failed with exit status %1</source>
        <translation>das Datenträgerwerkzeug ist mit Exit-Status %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Wait cancelled by user</source>
        <translation>Warten vom Benutzer abgebrochen</translation>
    </message>
    <message>
        <source>Backup did not finish within the timeout period</source>
        <translation>Die Sicherung wurde nicht innerhalb der Zeitbegrenzung abgeschlossen</translation>
    </message>
    <message>
        <source>The drive reported as ejected but is still mounted.</source>
        <translation>Das Laufwerk wurde als ausgeworfen gemeldet, ist aber noch eingehängt.</translation>
    </message>
    <message>
        <source>%1 is backing up to it</source>
        <translation>%1 sichert gerade darauf</translation>
    </message>
</context>
<context>
    <name>HoldReleaseChoice</name>
    <message>
        <source>Detach Loop Device %1</source>
        <translation>Loop-Gerät %1 lösen</translation>
    </message>
    <message>
        <source>Turn Off Swap File</source>
        <translation>Auslagerungsdatei abschalten</translation>
    </message>
    <message>
        <source>Eject &quot;%1&quot; First</source>
        <translation>Zuerst „%1“ auswerfen</translation>
    </message>
</context>
<context>
    <name>HolderServiceClient</name>
    <message>
        <source>the administrator did not allow it</source>
        <translation>der Administrator hat es nicht erlaubt</translation>
    </message>
    <message>
        <source>the holder service is not installed</source>
        <translation>der Belegungsdienst ist nicht installiert</translation>
    </message>
    <message>
        <source>this user is not allowed to see other users&apos; programs</source>
        <translation>dieser Benutzer darf die Programme anderer Benutzer nicht sehen</translation>
    </message>
    <message>
        <source>the holder service is busy</source>
        <translation>der Belegungsdienst ist ausgelastet</translation>
    </message>
    <message>
        <source>the holder service could not check this user&apos;s rights</source>
        <translation>der Belegungsdienst konnte die Rechte dieses Benutzers nicht prüfen</translation>
    </message>
    <message>
        <source>the holder service failed (%1)</source>
        <translation>der Belegungsdienst ist fehlgeschlagen (%1)</translation>
    </message>
    <message>
        <source>the holder service gave an answer that cannot be read</source>
        <translation>die Antwort des Belegungsdienstes ist nicht lesbar</translation>
    </message>
    <message>
        <source>the holder service could not read every process</source>
        <translation>der Belegungsdienst konnte nicht jeden Prozess lesen</translation>
    </message>
    <message>
        <source>the holder service sees no external volume there</source>
        <translation>der Belegungsdienst sieht dort keinen externen Datenträger</translation>
    </message>
</context>
<context>
    <name>KernelHoldRelease</name>
    <message>
        <source>it is not a loop device that was seen</source>
        <translation>es ist nicht das angezeigte Loop-Gerät</translation>
    </message>
    <message>
        <source>the loop device is no longer backed by that file</source>
        <translation>das Loop-Gerät liegt nicht mehr auf dieser Datei</translation>
    </message>
    <message>
        <source>the loop device is gone</source>
        <translation>das Loop-Gerät ist nicht mehr da</translation>
    </message>
    <message>
        <source>the loop device has been attached again since</source>
        <translation>das Loop-Gerät wurde seitdem neu verbunden</translation>
    </message>
    <message>
        <source>the file backing the loop device is not the one that was seen</source>
        <translation>die Datei hinter dem Loop-Gerät ist nicht die angezeigte</translation>
    </message>
    <message>
        <source>the loop device has been mounted meanwhile</source>
        <translation>das Loop-Gerät wurde inzwischen eingehängt</translation>
    </message>
    <message>
        <source>the swap file is not the one that was seen</source>
        <translation>die Auslagerungsdatei ist nicht die angezeigte</translation>
    </message>
    <message>
        <source>the swap file is not on the volume</source>
        <translation>die Auslagerungsdatei liegt nicht auf dem Volume</translation>
    </message>
    <message>
        <source>the file is no longer swapped on</source>
        <translation>die Datei wird nicht mehr zum Auslagern benutzt</translation>
    </message>
    <message>
        <source>there is not enough free memory to take its pages back</source>
        <translation>es ist nicht genug Speicher frei, um ihre Seiten zurückzuholen</translation>
    </message>
    <message>
        <source>it was let go of, but is still there: something else still has it open</source>
        <translation>es wurde freigegeben, ist aber noch da: etwas anderes hält es noch offen</translation>
    </message>
    <message>
        <source>the volume is no longer mounted</source>
        <translation>das Volume ist nicht mehr eingehängt</translation>
    </message>
    <message>
        <source>the system bus cannot be reached</source>
        <translation>der Systembus ist nicht erreichbar</translation>
    </message>
    <message>
        <source>it is not one Tovrin can release</source>
        <translation>Tovrin kann es nicht freigeben</translation>
    </message>
</context>
<context>
    <name>KernelHold</name>
    <message>
        <source>loop device %1 (backed by %2)</source>
        <translation>Loop-Gerät %1 (mit der Datei %2)</translation>
    </message>
    <message>
        <source>swap file %1</source>
        <translation>Auslagerungsdatei %1</translation>
    </message>
    <message>
        <source>device %1, stacked on its device</source>
        <translation>Gerät %1, auf seinem Gerät aufgebaut</translation>
    </message>
    <message>
        <source>%1, mounted inside it</source>
        <translation>%1, darin eingehängt</translation>
    </message>
    <message>
        <source>loop device %1 (backed by %2), mounted at %3</source>
        <translation>Loop-Gerät %1 (mit der Datei %2), eingehängt unter %3</translation>
    </message>
    <message>
        <source>its own folder %1, mounted over it at its path</source>
        <translation>sein eigener Ordner %1, über ihm an seinem Pfad eingehängt</translation>
    </message>
    <message>
        <source>%1 file system %2, mounted over it at its path</source>
        <translation>Dateisystem %2 (%1), über ihm an seinem Pfad eingehängt</translation>
    </message>
</context>
<context>
    <name>LeftAlone</name>
    <message>
        <source>it shows windows this desktop gives no way to ask to close: save your work in it and close it</source>
        <translation>es zeigt Fenster, die dieser Desktop nicht zum Schließen auffordern kann: Sichern Sie Ihre Arbeit darin und schließen Sie es</translation>
    </message>
    <message>
        <source>it runs in a terminal: save your work in it and quit it there</source>
        <translation>es läuft in einem Terminal: Sichern Sie Ihre Arbeit darin und beenden Sie es dort</translation>
    </message>
    <message>
        <source>it runs in %1: save your work in it and quit it there</source>
        <translation>es läuft in %1: Sichern Sie Ihre Arbeit darin und beenden Sie es dort</translation>
    </message>
    <message>
        <source>it is asking you a question in its window: answer it first</source>
        <translation>es stellt Ihnen in seinem Fenster eine Frage: Beantworten Sie sie zuerst</translation>
    </message>
    <message>
        <source>it belongs to the desktop session, whose programs would end with it: log out to release the drive</source>
        <translation>es gehört zur Desktop-Sitzung, deren Programme mit ihm enden würden: Melden Sie sich ab, um das Laufwerk freizugeben</translation>
    </message>
    <message>
        <source>programs it started show windows (%1) and could end with it: quit them first</source>
        <translation>von ihm gestartete Programme zeigen Fenster (%1) und könnten mit ihm enden: Beenden Sie diese zuerst</translation>
    </message>
    <message numerus="yes">
        <source>it is the first process of a container, whose %n other processes would end with it: stop the container</source>
        <translation>
            <numerusform>es ist der erste Prozess eines Containers, dessen %n anderer Prozess mit ihm enden würde: Beenden Sie den Container</numerusform>
            <numerusform>es ist der erste Prozess eines Containers, dessen %n andere Prozesse mit ihm enden würden: Beenden Sie den Container</numerusform>
        </translation>
    </message>
    <message>
        <source>it serves files from the drive to other programs or machines: stop sharing them first</source>
        <translation>es stellt Dateien des Laufwerks anderen Programmen oder Rechnern bereit: Beenden Sie zuerst die Freigabe</translation>
    </message>
    <message>
        <source>it serves files from the drive at %1: unmount that first</source>
        <translation>es stellt Dateien des Laufwerks unter %1 bereit: Hängen Sie das zuerst aus</translation>
    </message>
    <message>
        <source>not quit: the drive would stay held by the others</source>
        <translation>nicht beendet: Das Laufwerk bliebe durch die anderen belegt</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between names in a list</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>it serves files from the drive at %1, in use by %2: quit those, then unmount it</source>
        <translation>es stellt Dateien des Laufwerks unter %1 bereit, die %2 verwendet: Beenden Sie diese, dann hängen Sie es aus</translation>
    </message>
    <message>
        <source>it is the terminal of programs that would end with it (%1): quit them there first</source>
        <translation>es ist das Terminal von Programmen, die mit ihm enden würden (%1): Beenden Sie diese zuerst dort</translation>
    </message>
</context>
<context>
    <name>LinuxPlatform</name>
    <message numerus="yes">
        <source>%n more</source>
        <translation>
            <numerusform>%n weiterer</numerusform>
            <numerusform>%n weitere</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n process(es) could not be read: %1</source>
        <translation>
            <numerusform>%n Prozess konnte nicht gelesen werden: %1</numerusform>
            <numerusform>%n Prozesse konnten nicht gelesen werden: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>no file system is mounted at this path</source>
        <translation>unter diesem Pfad ist kein Dateisystem eingehängt</translation>
    </message>
    <message>
        <source>the mounted file system has no block device</source>
        <translation>das eingehängte Dateisystem hat kein Blockgerät</translation>
    </message>
    <message>
        <source>the block device is unknown to sysfs</source>
        <translation>das Blockgerät ist sysfs unbekannt</translation>
    </message>
</context>
<context>
    <name>ListCommand</name>
    <message>
        <source>program</source>
        <translation>Programm</translation>
    </message>
    <message>
        <source>backup</source>
        <translation>Sicherung</translation>
    </message>
    <message>
        <source>indexer</source>
        <translation>Indexierung</translation>
    </message>
    <message>
        <source>service</source>
        <translation>Dienst</translation>
    </message>
    <message>
        <source>session</source>
        <translation>Sitzung</translation>
    </message>
    <message>
        <source>flush</source>
        <comment>the child that writes a volume&apos;s cached data out</comment>
        <translation>Schreibvorgang</translation>
    </message>
    <message>
        <source>No external volumes are mounted.</source>
        <translation>Es sind keine externen Volumes eingehängt.</translation>
    </message>
    <message>
        <source>path: %1</source>
        <translation>Pfad: %1</translation>
    </message>
    <message>
        <source>uuid: %1</source>
        <translation>UUID: %1</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(keine)</translation>
    </message>
    <message>
        <source>not responding: the drive did not answer a read in time</source>
        <translation>reagiert nicht: das Laufwerk hat einen Lesezugriff nicht rechtzeitig beantwortet</translation>
    </message>
    <message>
        <source>write error: %1: data may be lost</source>
        <translation>Schreibfehler: %1: Daten sind möglicherweise verloren</translation>
    </message>
    <message>
        <source>not checked</source>
        <translation>nicht geprüft</translation>
    </message>
    <message>
        <source>not in use</source>
        <translation>nicht in Verwendung</translation>
    </message>
    <message>
        <source>holders unknown: %1</source>
        <translation>Belegende unbekannt: %1</translation>
    </message>
    <message>
        <source>in use by:</source>
        <translation>verwendet von:</translation>
    </message>
    <message>
        <source>the kernel: %1</source>
        <translation>der Kernel: %1</translation>
    </message>
    <message>
        <source>the kernel: %1  (release it: %2)</source>
        <translation>der Kernel: %1  (freigeben: %2)</translation>
    </message>
    <message>
        <source>a backup by %1 (its processes are not known)</source>
        <translation>eine Sicherung von %1 (ihre Prozesse sind nicht bekannt)</translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation>(unbekannt)</translation>
    </message>
    <message>
        <source>(started tovrin)</source>
        <translation>(hat tovrin gestartet)</translation>
    </message>
    <message>
        <source>(user %1)</source>
        <translation>(Benutzer %1)</translation>
    </message>
    <message numerus="yes">
        <source>… and %n more</source>
        <translation>
            <numerusform>… und %n weiterer</numerusform>
            <numerusform>… und %n weitere</numerusform>
        </translation>
    </message>
    <message>
        <source>others may be hidden: %1</source>
        <translation>weitere sind möglicherweise verborgen: %1</translation>
    </message>
    <message>
        <source>tovrin: lsof is not available at &quot;%1&quot;; holders cannot be listed (install lsof or set TOVRIN_LSOF)</source>
        <translation>tovrin: lsof ist unter „%1“ nicht verfügbar; Belegende können nicht aufgelistet werden (lsof installieren oder TOVRIN_LSOF setzen)</translation>
    </message>
</context>
<context>
    <name>LostWrites</name>
    <message>
        <source>an earlier write of its cached data failed since it was mounted</source>
        <translation>ein früheres Schreiben seiner zwischengespeicherten Daten ist seit dem Einhängen fehlgeschlagen</translation>
    </message>
    <message numerus="yes">
        <source>the file system counted %n failed write(s) or other problems since it was mounted</source>
        <translation>
            <numerusform>das Dateisystem hat seit dem Einhängen %n fehlgeschlagenen Schreibvorgang oder andere Probleme gezählt</numerusform>
            <numerusform>das Dateisystem hat seit dem Einhängen %n fehlgeschlagene Schreibvorgänge oder andere Probleme gezählt</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the drive counted %n failed write(s) since it was mounted</source>
        <translation>
            <numerusform>das Laufwerk hat seit dem Einhängen %n fehlgeschlagenen Schreibvorgang gezählt</numerusform>
            <numerusform>das Laufwerk hat seit dem Einhängen %n fehlgeschlagene Schreibvorgänge gezählt</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>Update Available</source>
        <translation>Aktualisierung verfügbar</translation>
    </message>
    <message>
        <source>Ejecting All...</source>
        <translation>Alle werden ausgeworfen…</translation>
    </message>
    <message>
        <source>Eject All</source>
        <translation>Alle auswerfen</translation>
    </message>
    <message>
        <source>Full Disk Access Required</source>
        <translation>Berechtigung zum Anzeigen geöffneter Dateien erforderlich</translation>
    </message>
    <message>
        <source>Set Up Full Disk Access</source>
        <translation>Berechtigung einrichten...</translation>
    </message>
    <message>
        <source>Check Permission</source>
        <translation>Berechtigung prüfen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Nach Aktualisierungen suchen…</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Quit Tovrin</source>
        <translation>Tovrin beenden</translation>
    </message>
    <message>
        <source>Tovrin: no external volumes</source>
        <translation>Tovrin: keine externen Datenträger</translation>
    </message>
    <message numerus="yes">
        <source>%n volume(s)</source>
        <translation>
            <numerusform>%n Datenträger</numerusform>
            <numerusform>%n Datenträger</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n blocked</source>
        <translation>
            <numerusform>%n blockiert</numerusform>
            <numerusform>%n blockiert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n backing up</source>
        <translation>
            <numerusform>%n wird gesichert</numerusform>
            <numerusform>%n werden gesichert</numerusform>
        </translation>
    </message>
    <message>
        <source>Tovrin: %1</source>
        <translation>Tovrin: %1</translation>
    </message>
</context>
<context>
    <name>ProcessDetector</name>
    <message>
        <source>the path is not absolute</source>
        <translation>der Pfad ist nicht absolut</translation>
    </message>
    <message>
        <source>lsof could not be started: %1</source>
        <translation>lsof konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>lsof timed out after %1 s</source>
        <translation>lsof hat nach %1 s das Zeitlimit überschritten</translation>
    </message>
    <message>
        <source>lsof was ended by signal %1</source>
        <translation>lsof wurde durch Signal %1 beendet</translation>
    </message>
    <message>
        <source>lsof failed with exit status %1</source>
        <translation>lsof ist mit Exit-Status %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>lsof printed more than can be read</source>
        <translation>lsof hat mehr ausgegeben, als gelesen werden kann</translation>
    </message>
    <message>
        <source>other users&apos; programs cannot be seen without administrator rights</source>
        <translation>Programme anderer Benutzer sind ohne Administratorrechte nicht sichtbar</translation>
    </message>
    <message>
        <source>the volume could not be looked at</source>
        <translation>das Volume konnte nicht untersucht werden</translation>
    </message>
</context>
<context>
    <name>ProcessMenuItem</name>
    <message>
        <source>%1 (System)</source>
        <translation>%1 (System)</translation>
    </message>
    <message>
        <source>%1 (Started Tovrin)</source>
        <translation>%1 (hat Tovrin gestartet)</translation>
    </message>
    <message>
        <source>Quit %1</source>
        <translation>%1 beenden</translation>
    </message>
    <message>
        <source>Force Quit %1</source>
        <translation>%1 sofort beenden</translation>
    </message>
    <message>
        <source>%1 (User %2)</source>
        <translation>%1 (Benutzer %2)</translation>
    </message>
    <message>
        <source>Quit %1 as Administrator...</source>
        <translation>%1 als Administrator beenden…</translation>
    </message>
    <message>
        <source>Force Quit %1 as Administrator...</source>
        <translation>%1 als Administrator sofort beenden…</translation>
    </message>
    <message>
        <source>This Desktop Cannot Ask %1 to Close</source>
        <translation>Diese Arbeitsumgebung kann %1 nicht bitten, sich zu schließen</translation>
    </message>
    <message>
        <source>Save Your Work in It and Close It</source>
        <translation>Speichern Sie Ihre Arbeit darin und schließen Sie es</translation>
    </message>
    <message>
        <source>End %1 (Unsaved Work Is Lost)</source>
        <translation>%1 beenden (ungespeicherte Arbeit geht verloren)</translation>
    </message>
    <message>
        <source>%1 (Desktop Session)</source>
        <translation>%1 (Desktop-Sitzung)</translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation>%1 zeigen</translation>
    </message>
    <message>
        <source>%1 (Writing to the Drive)</source>
        <translation>%1 (schreibt auf das Laufwerk)</translation>
    </message>
    <message>
        <source>Uses %1</source>
        <translation>Verwendet %1</translation>
    </message>
</context>
<context>
    <name>PromptTexts</name>
    <message>
        <source>Eject &quot;%1&quot;?</source>
        <translation>„%1“ auswerfen?</translation>
    </message>
    <message>
        <source>%1 is holding this drive, but no Time Machine backup is running. It&apos;s safe to eject now — macOS will re-run any background work later. (If you&apos;re restoring with Migration Assistant from this drive, let it finish first.)</source>
        <translation>%1 belegt dieses Laufwerk, aber es läuft keine Sicherung. Sie können es jetzt gefahrlos auswerfen – das System holt anstehende Hintergrundarbeiten später nach. (Falls Sie gerade Dateien von diesem Laufwerk wiederherstellen, lassen Sie die Wiederherstellung zuerst abschließen.)</translation>
    </message>
    <message>
        <source>A system service</source>
        <translation>Ein Systemdienst</translation>
    </message>
    <message>
        <source>Eject</source>
        <translation>Auswerfen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Time Machine is still releasing %1</source>
        <translation>Die Sicherung gibt %1 noch nicht frei</translation>
    </message>
    <message>
        <source>The backup was asked to stop but hasn&apos;t released the drive yet. You can keep waiting, or force eject now (may corrupt the backup).</source>
        <translation>Die Sicherung wurde zum Anhalten aufgefordert, hat das Laufwerk aber noch nicht freigegeben. Sie können weiter warten oder das Auswerfen jetzt erzwingen (dies kann die Sicherung beschädigen).</translation>
    </message>
    <message>
        <source>Keep Waiting</source>
        <translation>Weiter warten</translation>
    </message>
    <message>
        <source>Force Eject</source>
        <translation>Auswerfen erzwingen</translation>
    </message>
    <message>
        <source>Could Not Eject &quot;%1&quot;</source>
        <translation>„%1“ konnte nicht ausgeworfen werden</translation>
    </message>
    <message>
        <source>%1 is still using this drive. Try closing it, or force eject.</source>
        <translation>%1 verwendet dieses Laufwerk noch. Versuchen Sie, es zu schließen, oder erzwingen Sie das Auswerfen.</translation>
    </message>
    <message>
        <source>A process</source>
        <translation>Ein Prozess</translation>
    </message>
    <message>
        <source>macOS is still holding this drive in the background.</source>
        <translation>Das System belegt dieses Laufwerk noch im Hintergrund.</translation>
    </message>
    <message>
        <source>Quit Service…</source>
        <translation>Dienst beenden…</translation>
    </message>
    <message>
        <source>What&apos;s holding it?</source>
        <translation>Was belegt das Laufwerk?</translation>
    </message>
    <message>
        <source>%1 is a macOS service that scans Time Machine backups. No backup is running, but it still has the disk open, which blocks a normal eject. &quot;Quit Service&quot; stops it (it&apos;ll need your admin password) so the drive can eject; macOS may restart it later — that&apos;s normal. If you&apos;d rather not, you can shut down your Mac and unplug the drive instead.</source>
        <translation>%1 ist ein Systemdienst. Es läuft keine Sicherung, aber der Dienst hält den Datenträger noch geöffnet, was ein normales Auswerfen verhindert. „Dienst beenden“ hält ihn an (dafür ist Ihr Administratorpasswort nötig), damit das Laufwerk ausgeworfen werden kann; das System startet ihn möglicherweise später wieder, spätestens beim nächsten Start des Computers – das ist normal. Wenn Sie das nicht möchten, können Sie stattdessen den Computer herunterfahren und das Laufwerk abziehen.</translation>
    </message>
    <message>
        <source>macOS is still holding this drive in the background. Shut down your Mac, then unplug the drive. (This is a macOS system service, not an app you can quit.)</source>
        <translation>Das System belegt dieses Laufwerk noch im Hintergrund. Fahren Sie den Computer herunter und ziehen Sie dann das Laufwerk ab. (Dies ist ein Systemdienst, keine Anwendung, die Sie beenden können.)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Still Blocked</source>
        <translation>Weiterhin blockiert</translation>
    </message>
    <message>
        <source>%1 is still being used by: %2.</source>
        <translation>%1 wird noch verwendet von: %2.</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between names in a list</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>Force Quit Apps Blocking &quot;%1&quot;?</source>
        <translation>Anwendungen, die „%1“ blockieren, sofort beenden?</translation>
    </message>
    <message>
        <source>These apps did not quit gracefully: %1. Force quitting may lose unsaved work.</source>
        <translation>Diese Anwendungen wurden gebeten, sich zu schließen, und sind noch offen: %1. Vielleicht fragen sie, ob Ihre Arbeit gespeichert werden soll: Beantworten Sie das zuerst und werfen Sie dann erneut aus. Beim sofortigen Beenden gehen ungespeicherte Änderungen verloren.</translation>
    </message>
    <message>
        <source>Force Quit &amp; Eject</source>
        <translation>Sofort beenden &amp; auswerfen</translation>
    </message>
    <message>
        <source>Time Machine is backing up to &quot;%1&quot;</source>
        <translation>%2 sichert gerade auf „%1“</translation>
    </message>
    <message>
        <source>Stop the backup and eject this drive? The backup will resume the next time the drive is connected. Skip leaves it mounted and continues ejecting the other drives.</source>
        <translation>Sicherung anhalten und dieses Laufwerk auswerfen? Die Sicherung wird fortgesetzt, wenn das Laufwerk das nächste Mal angeschlossen wird. „Dieses Laufwerk überspringen“ lässt es eingehängt und wirft die übrigen Laufwerke weiter aus.</translation>
    </message>
    <message>
        <source>Stop Backup &amp; Eject</source>
        <translation>Sicherung anhalten &amp; auswerfen</translation>
    </message>
    <message>
        <source>Skip This Drive</source>
        <translation>Dieses Laufwerk überspringen</translation>
    </message>
    <message>
        <source>Save Your Work in the Apps Using &quot;%1&quot;</source>
        <translation>Speichern Sie Ihre Arbeit in den Anwendungen, die „%1“ verwenden</translation>
    </message>
    <message>
        <source>This desktop gives Tovrin no way to ask these apps to close: %1. Save your work in them and close them, then eject again. Ending them now loses any unsaved work.</source>
        <translation>Diese Arbeitsumgebung bietet Tovrin keinen Weg, diese Anwendungen zu bitten, sich zu schließen: %1. Speichern Sie Ihre Arbeit darin, schließen Sie sie und werfen Sie dann erneut aus. Wenn Sie sie jetzt beenden, geht ungespeicherte Arbeit verloren.</translation>
    </message>
    <message>
        <source>End Apps &amp; Eject</source>
        <translation>Anwendungen beenden &amp; auswerfen</translation>
    </message>
</context>
<context>
    <name>RefusalTexts</name>
    <message>
        <source>%1 (release it: %2)</source>
        <translation>%1 (freigeben: %2)</translation>
    </message>
    <message>
        <source>the system keeps it in use: %1</source>
        <translation>das System verwendet es noch: %1</translation>
    </message>
    <message>
        <source>; </source>
        <comment>between kernel holds in a list</comment>
        <translation>; </translation>
    </message>
    <message>
        <source>%1 is using the volume</source>
        <translation>%1 verwendet das Volume</translation>
    </message>
    <message>
        <source>the volume is in use</source>
        <translation>das Volume wird verwendet</translation>
    </message>
    <message>
        <source>the volume is in use (%1)</source>
        <translation>das Volume wird verwendet (%1)</translation>
    </message>
    <message>
        <source>it is in use by %1 (PID %2)</source>
        <translation>es wird von %1 verwendet (PID %2)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has &quot;%2&quot; mounted inside it</source>
        <translation>in „%1“ ist „%2“ eingehängt</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is covered by its own folder &quot;%2&quot;, mounted over it; unmount that first (%3)</source>
        <translation>„%1“ ist von seinem eigenen Ordner „%2“ verdeckt, der darüber eingehängt ist; hängen Sie diesen zuerst aus (%3)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is covered by %2 &quot;%3&quot;, mounted over it; unmount that first (%4)</source>
        <translation>„%1“ ist von %2 „%3“ verdeckt, das darüber eingehängt ist; hängen Sie dieses zuerst aus (%4)</translation>
    </message>
    <message>
        <source>whether its cached data was written could not be learnt: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation>ob seine zwischengespeicherten Daten geschrieben wurden, ließ sich nicht feststellen: Daten sind möglicherweise verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt</translation>
    </message>
    <message>
        <source>an earlier write of its cached data failed since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation>seit dem Einhängen ist ein früheres Schreiben seiner zwischengespeicherten Daten fehlgeschlagen: Daten sind möglicherweise verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt</translation>
    </message>
    <message numerus="yes">
        <source>the file system counted %n failed write(s) or other problems since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation>
            <numerusform>das Dateisystem hat seit dem Einhängen %n fehlgeschlagenen Schreibvorgang oder andere Probleme gezählt: Daten sind möglicherweise verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt</numerusform>
            <numerusform>das Dateisystem hat seit dem Einhängen %n fehlgeschlagene Schreibvorgänge oder andere Probleme gezählt: Daten sind möglicherweise verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the drive counted %n failed write(s) since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation>
            <numerusform>das Laufwerk hat seit dem Einhängen %n fehlgeschlagenen Schreibvorgang gezählt: Daten sind möglicherweise verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt</numerusform>
            <numerusform>das Laufwerk hat seit dem Einhängen %n fehlgeschlagene Schreibvorgänge gezählt: Daten sind möglicherweise verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt</numerusform>
        </translation>
    </message>
    <message>
        <source>some of its cached data could not be written to the drive: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation>ein Teil seiner zwischengespeicherten Daten konnte nicht auf das Laufwerk geschrieben werden: Daten sind möglicherweise verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es wieder verwenden; es ist noch eingehängt</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is also mounted at &quot;%2&quot;</source>
        <translation>„%1“ ist auch unter „%2“ eingehängt</translation>
    </message>
    <message>
        <source>not permitted</source>
        <translation>nicht erlaubt</translation>
    </message>
    <message>
        <source>not permitted (%1)</source>
        <translation>nicht erlaubt (%1)</translation>
    </message>
    <message>
        <source>nothing is mounted there</source>
        <translation>dort ist nichts eingehängt</translation>
    </message>
    <message>
        <source>it is still mounted in the private mounts of another process</source>
        <translation>es ist noch in den privaten Einhängungen eines anderen Prozesses eingehängt</translation>
    </message>
    <message>
        <source>it is still mounted in the private mounts of PID %1 (%2)</source>
        <translation>es ist noch in den privaten Einhängungen von PID %1 (%2) eingehängt</translation>
    </message>
    <message numerus="yes">
        <source>it cannot be confirmed that the file system is gone: the mounts of %n process(es) could not be read</source>
        <translation>
            <numerusform>es lässt sich nicht bestätigen, dass das Dateisystem fort ist: die Einhängungen von %n Prozess konnten nicht gelesen werden</numerusform>
            <numerusform>es lässt sich nicht bestätigen, dass das Dateisystem fort ist: die Einhängungen von %n Prozessen konnten nicht gelesen werden</numerusform>
        </translation>
    </message>
    <message>
        <source>the file system is still in use after the unmount</source>
        <translation>das Dateisystem wird nach dem Aushängen noch verwendet</translation>
    </message>
    <message>
        <source>the drive took no data for %1 s while its cached data was being written; it is still mounted</source>
        <translation>das Laufwerk hat %1 s lang keine Daten angenommen, während seine zwischengespeicherten Daten geschrieben wurden; es ist noch eingehängt</translation>
    </message>
    <message>
        <source>the drive was still taking its cached data when the time allowed ran out; it is still mounted</source>
        <translation>das Laufwerk nahm noch seine zwischengespeicherten Daten an, als die erlaubte Zeit ablief; es ist noch eingehängt</translation>
    </message>
    <message>
        <source>it is frozen (fsfreeze), and unmounted so it would stay frozen with no mount to thaw it from; thaw it first (%1)</source>
        <translation>es ist eingefroren (fsfreeze) und bliebe ausgehängt eingefroren, ohne Einhängung, von der aus es sich auftauen ließe; tauen Sie es zuerst auf (%1)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an external volume</source>
        <translation>„%1“ ist kein externes Volume</translation>
    </message>
    <message>
        <source>its cached data could not be written out (%1); it is still mounted</source>
        <translation>seine zwischengespeicherten Daten konnten nicht geschrieben werden (%1); es ist noch eingehängt</translation>
    </message>
    <message>
        <source>the unmount failed</source>
        <translation>das Aushängen ist fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>TerminationError</name>
    <message>
        <source>Failed to terminate process</source>
        <translation>Prozess konnte nicht beendet werden</translation>
    </message>
    <message>
        <source>Failed to force terminate process</source>
        <translation>Prozess konnte nicht zwangsweise beendet werden</translation>
    </message>
</context>
<context>
    <name>UpdateAlerts</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>A new version of Tovrin is available!</source>
        <translation>Eine neue Version von Tovrin ist verfügbar!</translation>
    </message>
    <message>
        <source>Tovrin %1 is now available—you have %2. Would you like to download it now?</source>
        <translation>Tovrin %1 ist jetzt verfügbar – Sie haben %2. Möchten Sie die neue Version jetzt herunterladen?</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>You&apos;re up to date!</source>
        <translation>Sie sind auf dem neuesten Stand!</translation>
    </message>
    <message>
        <source>Tovrin %1 is currently the newest version available.</source>
        <translation>Tovrin %1 ist die neueste verfügbare Version.</translation>
    </message>
    <message>
        <source>Update Error!</source>
        <translation>Aktualisierungsfehler!</translation>
    </message>
    <message>
        <source>Tovrin could not read the update feed. Check your connection and try again later.</source>
        <translation>Tovrin konnte den Aktualisierungs-Feed nicht lesen. Überprüfen Sie Ihre Verbindung und versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Update checks are off</source>
        <translation>Suche nach Aktualisierungen ist ausgeschaltet</translation>
    </message>
    <message>
        <source>No update feed is set. To check for new releases, put the feed&apos;s address under UpdateFeedURL in %1.</source>
        <translation>Es ist kein Aktualisierungs-Feed festgelegt. Um nach neuen Versionen zu suchen, tragen Sie die Adresse des Feeds unter UpdateFeedURL in %1 ein.</translation>
    </message>
    <message>
        <source>Tovrin is updated with the rest of the system, by your package manager.</source>
        <translation>Tovrin wird zusammen mit dem übrigen System von Ihrer Paketverwaltung aktualisiert.</translation>
    </message>
</context>
<context>
    <name>VolumeEjectionController</name>
    <message>
        <source>%1 (user %2, needs the administrator password)</source>
        <translation>%1 (Benutzer %2, braucht das Administratorpasswort)</translation>
    </message>
    <message>
        <source>it could not be released</source>
        <translation>es konnte nicht freigegeben werden</translation>
    </message>
    <message>
        <source>%1 was not released: %2</source>
        <translation>%1 wurde nicht freigegeben: %2</translation>
    </message>
</context>
<context>
    <name>VolumeMenuItem</name>
    <message>
        <source>Not released: %1</source>
        <translation>Nicht freigegeben: %1</translation>
    </message>
    <message>
        <source>%1 %2 (%3)</source>
        <translation>%1 %2 (%3)</translation>
    </message>
    <message>
        <source>Writing cached data...</source>
        <translation>Zwischengespeicherte Daten werden geschrieben…</translation>
    </message>
    <message>
        <source>Ejecting</source>
        <translation>Wird ausgeworfen</translation>
    </message>
    <message>
        <source>Waiting...</source>
        <translation>Warten…</translation>
    </message>
    <message>
        <source>Backing Up</source>
        <translation>Sicherung läuft</translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation>Blockiert</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Wird geprüft…</translation>
    </message>
    <message>
        <source>Holders Unknown</source>
        <translation>Belegung unbekannt</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>Waiting for backup to finish...</source>
        <translation>Warten auf Abschluss der Sicherung…</translation>
    </message>
    <message>
        <source>Cancel Wait</source>
        <translation>Warten abbrechen</translation>
    </message>
    <message>
        <source>Time Machine backup in progress</source>
        <translation>%2 sichert gerade</translation>
    </message>
    <message>
        <source>Stop Backup &amp; Eject</source>
        <translation>Sicherung anhalten &amp; auswerfen</translation>
    </message>
    <message>
        <source>Wait &amp; Auto-Eject</source>
        <translation>Warten &amp; automatisch auswerfen</translation>
    </message>
    <message>
        <source>Force Eject (may corrupt backup)</source>
        <translation>Auswerfen erzwingen (kann Sicherung beschädigen)</translation>
    </message>
    <message>
        <source>Blocking processes:</source>
        <translation>Blockierende Prozesse:</translation>
    </message>
    <message numerus="yes">
        <source>...and %n more</source>
        <translation>
            <numerusform>…und %n weiterer</numerusform>
            <numerusform>…und %n weitere</numerusform>
        </translation>
    </message>
    <message>
        <source>Others may be hidden: %1</source>
        <translation>Weitere sind möglicherweise verborgen: %1</translation>
    </message>
    <message>
        <source>Unlock &amp; Eject</source>
        <translation>Programme beenden &amp; auswerfen</translation>
    </message>
    <message>
        <source>Could not check what holds it:</source>
        <translation>Konnte nicht prüfen, was das Laufwerk belegt:</translation>
    </message>
    <message>
        <source>Eject</source>
        <translation>Auswerfen</translation>
    </message>
    <message>
        <source>Held by the system:</source>
        <translation>Vom System belegt:</translation>
    </message>
    <message>
        <source>Release it with: %1</source>
        <translation>Freigeben mit: %1</translation>
    </message>
    <message>
        <source>Not Responding</source>
        <translation>Reagiert nicht</translation>
    </message>
    <message>
        <source>Write error: data may be lost</source>
        <translation>Schreibfehler: Daten gehen möglicherweise verloren</translation>
    </message>
    <message>
        <source>writing cached data, %1</source>
        <translation>zwischengespeicherte Daten werden geschrieben, %1</translation>
    </message>
    <message>
        <source>writing cached data</source>
        <translation>zwischengespeicherte Daten werden geschrieben</translation>
    </message>
    <message>
        <source>ejecting</source>
        <translation>wird ausgeworfen</translation>
    </message>
    <message>
        <source>waiting for the backup to finish</source>
        <translation>wartet auf das Ende der Sicherung</translation>
    </message>
    <message>
        <source>write error, data may be lost</source>
        <translation>Schreibfehler, Daten gehen möglicherweise verloren</translation>
    </message>
    <message>
        <source>not responding</source>
        <translation>reagiert nicht</translation>
    </message>
    <message>
        <source>backing up</source>
        <translation>Sicherung läuft</translation>
    </message>
    <message>
        <source>blocked</source>
        <translation>blockiert</translation>
    </message>
    <message>
        <source>checking</source>
        <translation>wird geprüft</translation>
    </message>
    <message>
        <source>not known what holds it</source>
        <translation>unbekannt, was es belegt</translation>
    </message>
    <message>
        <source>ready</source>
        <translation>bereit</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>a volume&apos;s name and its state in words</comment>
        <translation>%1, %2</translation>
    </message>
</context>
<context>
    <name>VolumeMenuView</name>
    <message>
        <source>No external volumes</source>
        <translation>Keine externen Datenträger</translation>
    </message>
</context>
<context>
    <name>tovrin::DrivesWindow</name>
    <message>
        <source>&amp;Tovrin</source>
        <translation>&amp;Tovrin</translation>
    </message>
    <message>
        <source>&amp;Eject</source>
        <translation>Aus&amp;werfen</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Power Off</source>
        <translation>Aus&amp;schalten</translation>
    </message>
    <message>
        <source>Tovrin: external volumes</source>
        <translation>Tovrin: externe Datenträger</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Datenträger</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>External volumes and what holds them</source>
        <translation>Externe Datenträger und was sie belegt</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>GNOME shows no tray icons by itself, so Tovrin&apos;s menu is in this window. For its icon in the top bar, install and turn on the AppIndicator extension (the package gnome-shell-extension-appindicator), then log in again.</source>
        <translation>GNOME zeigt von sich aus keine Symbole im Systemabschnitt, daher steht das Menü von Tovrin in diesem Fenster. Für das Symbol in der oberen Leiste installieren und aktivieren Sie die Erweiterung AppIndicator (das Paket gnome-shell-extension-appindicator) und melden sich erneut an.</translation>
    </message>
    <message>
        <source>This desktop shows no tray icons, so Tovrin&apos;s menu is in this window. For its icon, add a tray (status notifier) to the panel.</source>
        <translation>Diese Arbeitsumgebung zeigt keine Symbole im Systemabschnitt, daher steht das Menü von Tovrin in diesem Fenster. Für das Symbol fügen Sie der Leiste einen Systemabschnitt (Statusanzeige) hinzu.</translation>
    </message>
    <message numerus="yes">
        <source>%1, used by %n program(s)</source>
        <translation>
            <numerusform>%1, von %n Programm benutzt</numerusform>
            <numerusform>%1, von %n Programmen benutzt</numerusform>
        </translation>
    </message>
    <message>
        <source>Mounted at %1</source>
        <translation>Eingehängt unter %1</translation>
    </message>
    <message>
        <source>Eject it first: a drive is powered off once all its volumes are ejected.</source>
        <translation>Werfen Sie ihn zuerst aus: Ein Laufwerk wird ausgeschaltet, sobald alle seine Datenträger ausgeworfen sind.</translation>
    </message>
    <message>
        <source>A program&apos;s commands are on its row&apos;s menu (right click).</source>
        <translation>Die Befehle eines Programms stehen im Menü seiner Zeile (Rechtsklick).</translation>
    </message>
    <message>
        <source>Powering off…</source>
        <translation>Wird ausgeschaltet …</translation>
    </message>
    <message>
        <source>Ejected, not powered off</source>
        <translation>Ausgeworfen, nicht ausgeschaltet</translation>
    </message>
    <message>
        <source>Ejected; whether the drive is off is not known</source>
        <translation>Ausgeworfen; ob das Laufwerk aus ist, ist nicht bekannt</translation>
    </message>
    <message>
        <source>Ejected, can be powered off</source>
        <translation>Ausgeworfen, kann ausgeschaltet werden</translation>
    </message>
    <message numerus="yes">
        <source>Ejected; %n other volume(s) of its drive still mounted</source>
        <translation>
            <numerusform>Ausgeworfen; %n weiterer Datenträger des Laufwerks noch eingehängt</numerusform>
            <numerusform>Ausgeworfen; %n weitere Datenträger des Laufwerks noch eingehängt</numerusform>
        </translation>
    </message>
    <message>
        <source>Ejected</source>
        <translation>Ausgeworfen</translation>
    </message>
    <message>
        <source>On the drive %1</source>
        <translation>Auf dem Laufwerk %1</translation>
    </message>
    <message>
        <source>The drive is being powered off.</source>
        <translation>Das Laufwerk wird ausgeschaltet.</translation>
    </message>
    <message>
        <source>Whether the drive can be powered off is not known: %1</source>
        <translation>Ob sich das Laufwerk ausschalten lässt, ist nicht bekannt: %1</translation>
    </message>
    <message>
        <source>Eject the drive&apos;s other volumes first.</source>
        <translation>Werfen Sie zuerst die anderen Datenträger des Laufwerks aus.</translation>
    </message>
    <message>
        <source>This drive cannot be powered off. It can be unplugged.</source>
        <translation>Dieses Laufwerk lässt sich nicht ausschalten. Es kann abgezogen werden.</translation>
    </message>
    <message>
        <source>Choose a volume to eject it, open it or power its drive off.</source>
        <translation>Wählen Sie einen Datenträger, um ihn auszuwerfen, zu öffnen oder sein Laufwerk auszuschalten.</translation>
    </message>
</context>
<context>
    <name>tovrin::NotificationManager</name>
    <message>
        <source>Volume Ejected</source>
        <translation>Datenträger ausgeworfen</translation>
    </message>
    <message>
        <source>%1 was safely ejected</source>
        <translation>%1 wurde sicher ausgeworfen</translation>
    </message>
    <message>
        <source>Could Not Eject %1</source>
        <translation>%1 konnte nicht ausgeworfen werden</translation>
    </message>
    <message>
        <source>Ejecting %1</source>
        <translation>%1 wird ausgeworfen</translation>
    </message>
    <message>
        <source>System Processes Blocking Ejection</source>
        <translation>Systemprozesse verhindern das Auswerfen</translation>
    </message>
    <message>
        <source>%1 is being used by: %2</source>
        <translation>%1 wird verwendet von: %2</translation>
    </message>
    <message>
        <source>Waiting for Backup</source>
        <translation>Warten auf Sicherung</translation>
    </message>
    <message>
        <source>Tovrin will eject %1 when the Time Machine backup finishes.</source>
        <translation>Tovrin wirft %1 aus, sobald %2 die Sicherung abgeschlossen hat.</translation>
    </message>
    <message>
        <source>Data that was still waiting to be written to it is lost. Check the drive (fsck) before using it.</source>
        <translation>Daten, die noch darauf geschrieben werden sollten, sind verloren. Prüfen Sie das Laufwerk (fsck), bevor Sie es verwenden.</translation>
    </message>
    <message>
        <source>No data was waiting to be written to it.</source>
        <translation>Es warteten keine Daten darauf, geschrieben zu werden.</translation>
    </message>
    <message>
        <source>Whether data was still waiting to be written to it is not known.</source>
        <translation>Ob noch Daten darauf geschrieben werden sollten, ist nicht bekannt.</translation>
    </message>
    <message>
        <source>Programs that had files open on it: %1.</source>
        <translation>Programme, die Dateien darauf geöffnet hatten: %1.</translation>
    </message>
    <message>
        <source>No program had files open on it.</source>
        <translation>Kein Programm hatte Dateien darauf geöffnet.</translation>
    </message>
    <message>
        <source>%1 was removed without being ejected</source>
        <translation>%1 wurde entfernt, ohne ausgeworfen zu werden</translation>
    </message>
    <message>
        <source>%1 was removed while the computer was asleep</source>
        <translation>%1 wurde entfernt, während der Computer im Ruhezustand war</translation>
    </message>
    <message>
        <source>Its cached data had been written to it before.</source>
        <translation>Seine zwischengespeicherten Daten waren vorher darauf geschrieben worden.</translation>
    </message>
    <message>
        <source>Whether all of its data had been written to it before is not known. Check the drive (fsck) before using it.</source>
        <translation>Ob vorher alle Daten darauf geschrieben worden waren, ist nicht bekannt. Prüfen Sie das Laufwerk (fsck), bevor Sie es verwenden.</translation>
    </message>
    <message>
        <source>%1 was swapped while the computer was asleep</source>
        <translation>%1 wurde ausgetauscht, während der Computer im Ruhezustand war</translation>
    </message>
    <message>
        <source>The drive mounted at %1 is not the one that was there before the computer went to sleep.</source>
        <translation>Das unter %1 eingebundene Laufwerk ist nicht dasselbe wie vor dem Ruhezustand des Computers.</translation>
    </message>
</context>
<context>
    <name>tovrin::OnboardingView</name>
    <message>
        <source>Welcome to Tovrin</source>
        <translation>Willkommen bei Tovrin</translation>
    </message>
    <message>
        <source>Tovrin Needs Full Disk Access</source>
        <translation>Tovrin muss geöffnete Dateien sehen können</translation>
    </message>
    <message>
        <source>To detect which apps are blocking drive ejection, Tovrin needs Full Disk Access permission.</source>
        <translation>Um zu erkennen, welche Anwendungen das Auswerfen von Laufwerken blockieren, benötigt Tovrin die Berechtigung, die geöffneten Dateien anderer Programme zu sehen.</translation>
    </message>
    <message>
        <source>Click &quot;Set Up Full Disk Access&quot; below</source>
        <translation>Klicken Sie unten auf „Berechtigung einrichten“, um die Hilfeseite zu öffnen</translation>
    </message>
    <message>
        <source>Find Tovrin in the list</source>
        <translation>Installieren Sie den Dienst tovrin-holders wie auf der Hilfeseite beschrieben</translation>
    </message>
    <message>
        <source>Toggle the switch to enable access</source>
        <translation>Klicken Sie auf „Erneut prüfen“</translation>
    </message>
    <message>
        <source>Set Up Full Disk Access</source>
        <translation>Berechtigung einrichten</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation>Erneut prüfen</translation>
    </message>
    <message>
        <source>Permission granted!</source>
        <translation>Berechtigung erteilt!</translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation>Loslegen</translation>
    </message>
    <message>
        <source>Tovrin takes external drives off this computer safely: it ejects them, and when something holds one, it says what and how to let it go. Its icon is in the panel; where the panel shows no icons, open Tovrin from the application menu.</source>
        <translation>Tovrin nimmt externe Laufwerke sicher von diesem Computer: Es wirft sie aus, und wenn etwas eines belegt, sagt es, was und wie es sich lösen lässt. Sein Symbol ist in der Leiste; wo die Leiste keine Symbole zeigt, öffnen Sie Tovrin über das Anwendungsmenü.</translation>
    </message>
</context>
<context>
    <name>tovrin::TovrinApp</name>
    <message>
        <source>it could not be released</source>
        <translation>es konnte nicht freigegeben werden</translation>
    </message>
</context>
<context>
    <name>tovrin::PreferencesView</name>
    <message>
        <source>Tovrin Settings</source>
        <translation>Tovrin-Einstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Launch Tovrin at login</source>
        <translation>Tovrin bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Berechtigungen</translation>
    </message>
    <message>
        <source>Full Disk Access</source>
        <translation>Geöffnete Dateien anderer Programme</translation>
    </message>
    <message>
        <source>Open System Settings</source>
        <translation>Hilfe öffnen</translation>
    </message>
    <message>
        <source>Full Disk Access is required to detect which apps are blocking drive ejection.</source>
        <translation>Die Berechtigung, geöffnete Dateien anderer Programme zu sehen, ist erforderlich, um zu erkennen, welche Anwendungen das Auswerfen von Laufwerken blockieren.</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Nach Aktualisierungen suchen…</translation>
    </message>
    <message>
        <source>Granted</source>
        <translation>Erteilt</translation>
    </message>
    <message>
        <source>Not Granted</source>
        <translation>Nicht erteilt</translation>
    </message>
</context>
<context>
    <name>tovrin::SleepGuard</name>
    <message>
        <source>External drives are mounted: their cached data is written to them first</source>
        <translation>Externe Laufwerke sind eingebunden: Ihre zwischengespeicherten Daten werden zuerst darauf geschrieben</translation>
    </message>
</context>
</TS>
