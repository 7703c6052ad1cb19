<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AddressOpening</name>
    <message>
        <source>Tovrin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The address could not be opened: no program to open it was found (xdg-open is missing) or it failed. Copy the address and open it in a web browser.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Address</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BackupProgram</name>
    <message>
        <source>a backup program</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BackupStopError</name>
    <message>
        <source>Failed to stop Time Machine backup</source>
        <translation>Failed to stop the backup</translation>
    </message>
    <message>
        <source>No backup tool is available</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BlockingProcess</name>
    <message>
        <source>the shell that started tovrin (%1, pid %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the program that started tovrin (%1, pid %2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CacheProgress</name>
    <message>
        <source>Writing cached data… %1 left at %2/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing cached data… about %1 left at %2/s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing cached data… %1 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing cached data… about %1 left</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>unknown option %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no mount path given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument %1 (one mount path at a time)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--force does not go with --quit-holders or --force-quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown command %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: tovrin list [--json]
Prints the mounted external volumes and the processes holding each.
  --json      the same as one JSON array, for scripts
</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 opens a window and needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EjectVolumeCommand</name>
    <message>
        <source>(user %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, or eject with --force-quit to end it (unsaved work is lost)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was safely ejected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is no external volume; unmount it first: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is mounted inside %2: ejecting it first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not ejected: %2, mounted inside it, is still there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit on the way:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ended by force (unsaved work in them is lost):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not ejected: %2 is using the volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It is also in use by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not ejected: it is in use by</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not ejected: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not ejected: it is still held by %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not ejected: it is still held</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not ejected: the backup did not let go of it in time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tovrin: &quot;%1&quot; is not a mounted external volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tovrin: &quot;%1&quot; is not a mounted external volume (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing cached data...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EjectionError</name>
    <message>
        <source>Failed to unmount: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume not found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EjectionService</name>
    <message>
        <source>the disk tool did not finish within %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the disk tool was ended by signal %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the disk tool failed with exit status %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wait cancelled by user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup did not finish within the timeout period</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The drive reported as ejected but is still mounted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is backing up to it</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HoldReleaseChoice</name>
    <message>
        <source>Detach Loop Device %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn Off Swap File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eject &quot;%1&quot; First</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HolderServiceClient</name>
    <message>
        <source>the administrator did not allow it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the holder service is not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this user is not allowed to see other users&apos; programs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the holder service is busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the holder service could not check this user&apos;s rights</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the holder service failed (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the holder service gave an answer that cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the holder service could not read every process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the holder service sees no external volume there</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KernelHoldRelease</name>
    <message>
        <source>it is not a loop device that was seen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the loop device is no longer backed by that file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the loop device is gone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the loop device has been attached again since</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file backing the loop device is not the one that was seen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the loop device has been mounted meanwhile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the swap file is not the one that was seen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the swap file is not on the volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is no longer swapped on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is not enough free memory to take its pages back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it was let go of, but is still there: something else still has it open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the volume is no longer mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the system bus cannot be reached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not one Tovrin can release</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KernelHold</name>
    <message>
        <source>loop device %1 (backed by %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>swap file %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>device %1, stacked on its device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, mounted inside it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>loop device %1 (backed by %2), mounted at %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its own folder %1, mounted over it at its path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 file system %2, mounted over it at its path</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LeftAlone</name>
    <message>
        <source>it shows windows this desktop gives no way to ask to close: save your work in it and close it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it runs in a terminal: save your work in it and quit it there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it runs in %1: save your work in it and quit it there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is asking you a question in its window: answer it first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it belongs to the desktop session, whose programs would end with it: log out to release the drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>programs it started show windows (%1) and could end with it: quit them first</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>it is the first process of a container, whose %n other processes would end with it: stop the container</source>
        <translation>
            <numerusform>it is the first process of a container, whose %n other process would end with it: stop the container</numerusform>
            <numerusform>it is the first process of a container, whose %n other processes would end with it: stop the container</numerusform>
        </translation>
    </message>
    <message>
        <source>it serves files from the drive to other programs or machines: stop sharing them first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it serves files from the drive at %1: unmount that first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not quit: the drive would stay held by the others</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <comment>between names in a list</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it serves files from the drive at %1, in use by %2: quit those, then unmount it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is the terminal of programs that would end with it (%1): quit them there first</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LinuxPlatform</name>
    <message numerus="yes">
        <source>%n more</source>
        <translation>
            <numerusform>%n more</numerusform>
            <numerusform>%n more</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n process(es) could not be read: %1</source>
        <translation>
            <numerusform>%n process could not be read: %1</numerusform>
            <numerusform>%n processes could not be read: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>no file system is mounted at this path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the mounted file system has no block device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the block device is unknown to sysfs</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ListCommand</name>
    <message>
        <source>program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>indexer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>flush</source>
        <comment>the child that writes a volume&apos;s cached data out</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No external volumes are mounted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>path: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>uuid: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not responding: the drive did not answer a read in time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write error: %1: data may be lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>holders unknown: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in use by:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the kernel: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the kernel: %1  (release it: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a backup by %1 (its processes are not known)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(started tovrin)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(user %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>… and %n more</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>others may be hidden: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tovrin: lsof is not available at &quot;%1&quot;; holders cannot be listed (install lsof or set TOVRIN_LSOF)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LostWrites</name>
    <message>
        <source>an earlier write of its cached data failed since it was mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>the file system counted %n failed write(s) or other problems since it was mounted</source>
        <translation>
            <numerusform>the file system counted %n failed write or other problem since it was mounted</numerusform>
            <numerusform>the file system counted %n failed writes or other problems since it was mounted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the drive counted %n failed write(s) since it was mounted</source>
        <translation>
            <numerusform>the drive counted %n failed write since it was mounted</numerusform>
            <numerusform>the drive counted %n failed writes since it was mounted</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>MainMenu</name>
    <message>
        <source>Update Available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ejecting All...</source>
        <translation>Ejecting All…</translation>
    </message>
    <message>
        <source>Eject All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Disk Access Required</source>
        <translation>Permission to See Open Files Needed</translation>
    </message>
    <message>
        <source>Set Up Full Disk Access</source>
        <translation>Set Up Permission...</translation>
    </message>
    <message>
        <source>Check Permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>Quit Tovrin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin: no external volumes</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n volume(s)</source>
        <translation>
            <numerusform>%n volume</numerusform>
            <numerusform>%n volumes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n blocked</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n backing up</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Tovrin: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProcessDetector</name>
    <message>
        <source>the path is not absolute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lsof could not be started: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lsof timed out after %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lsof was ended by signal %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lsof failed with exit status %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lsof printed more than can be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>other users&apos; programs cannot be seen without administrator rights</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the volume could not be looked at</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProcessMenuItem</name>
    <message>
        <source>%1 (System)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (Started Tovrin)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force Quit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (User %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit %1 as Administrator...</source>
        <translation>Quit %1 as Administrator…</translation>
    </message>
    <message>
        <source>Force Quit %1 as Administrator...</source>
        <translation>Force Quit %1 as Administrator…</translation>
    </message>
    <message>
        <source>This Desktop Cannot Ask %1 to Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Your Work in It and Close It</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End %1 (Unsaved Work Is Lost)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (Desktop Session)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (Writing to the Drive)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uses %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PromptTexts</name>
    <message>
        <source>Eject &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is holding this drive, but no Time Machine backup is running. It&apos;s safe to eject now — macOS will re-run any background work later. (If you&apos;re restoring with Migration Assistant from this drive, let it finish first.)</source>
        <translation>%1 is holding this drive, but no backup is running. It&apos;s safe to eject now — the system will re-run any background work later. (If you&apos;re restoring files from this drive, let the restore finish first.)</translation>
    </message>
    <message>
        <source>A system service</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Machine is still releasing %1</source>
        <translation>The backup is still releasing %1</translation>
    </message>
    <message>
        <source>The backup was asked to stop but hasn&apos;t released the drive yet. You can keep waiting, or force eject now (may corrupt the backup).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep Waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could Not Eject &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is still using this drive. Try closing it, or force eject.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>macOS is still holding this drive in the background.</source>
        <translation>The system is still holding this drive in the background.</translation>
    </message>
    <message>
        <source>Quit Service…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What&apos;s holding it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a macOS service that scans Time Machine backups. No backup is running, but it still has the disk open, which blocks a normal eject. &quot;Quit Service&quot; stops it (it&apos;ll need your admin password) so the drive can eject; macOS may restart it later — that&apos;s normal. If you&apos;d rather not, you can shut down your Mac and unplug the drive instead.</source>
        <translation>%1 is a system service. No backup is running, but it still has the disk open, which blocks a normal eject. &quot;Quit Service&quot; stops it (it&apos;ll need your admin password) so the drive can eject; the system may start it again later, at the latest when the computer starts — that&apos;s normal. If you&apos;d rather not, you can shut down the computer and unplug the drive instead.</translation>
    </message>
    <message>
        <source>macOS is still holding this drive in the background. Shut down your Mac, then unplug the drive. (This is a macOS system service, not an app you can quit.)</source>
        <translation>The system is still holding this drive in the background. Shut down the computer, then unplug the drive. (This is a system service, not an app you can quit.)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Still Blocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is still being used by: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <comment>between names in a list</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force Quit Apps Blocking &quot;%1&quot;?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These apps did not quit gracefully: %1. Force quitting may lose unsaved work.</source>
        <translation>These apps were asked to close and are still open: %1. They may be asking whether to save your work: answer them first, then eject again. Force quitting loses unsaved work.</translation>
    </message>
    <message>
        <source>Force Quit &amp; Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Machine is backing up to &quot;%1&quot;</source>
        <translation>%2 is backing up to &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Stop the backup and eject this drive? The backup will resume the next time the drive is connected. Skip leaves it mounted and continues ejecting the other drives.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Backup &amp; Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip This Drive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Your Work in the Apps Using &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop gives Tovrin no way to ask these apps to close: %1. Save your work in them and close them, then eject again. Ending them now loses any unsaved work.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End Apps &amp; Eject</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RefusalTexts</name>
    <message>
        <source>%1 (release it: %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the system keeps it in use: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; </source>
        <comment>between kernel holds in a list</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is using the volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the volume is in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the volume is in use (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is in use by %1 (PID %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has &quot;%2&quot; mounted inside it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is covered by its own folder &quot;%2&quot;, mounted over it; unmount that first (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is covered by %2 &quot;%3&quot;, mounted over it; unmount that first (%4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>whether its cached data was written could not be learnt: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an earlier write of its cached data failed since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>the file system counted %n failed write(s) or other problems since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation>
            <numerusform>the file system counted %n failed write or other problem since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</numerusform>
            <numerusform>the file system counted %n failed writes or other problems since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the drive counted %n failed write(s) since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation>
            <numerusform>the drive counted %n failed write since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</numerusform>
            <numerusform>the drive counted %n failed writes since it was mounted: data may be lost. Check the drive (fsck) before using it again; it is still mounted</numerusform>
        </translation>
    </message>
    <message>
        <source>some of its cached data could not be written to the drive: data may be lost. Check the drive (fsck) before using it again; it is still mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is also mounted at &quot;%2&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not permitted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not permitted (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing is mounted there</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is still mounted in the private mounts of another process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is still mounted in the private mounts of PID %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>it cannot be confirmed that the file system is gone: the mounts of %n process(es) could not be read</source>
        <translation>
            <numerusform>it cannot be confirmed that the file system is gone: the mounts of %n process could not be read</numerusform>
            <numerusform>it cannot be confirmed that the file system is gone: the mounts of %n processes could not be read</numerusform>
        </translation>
    </message>
    <message>
        <source>the file system is still in use after the unmount</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the drive took no data for %1 s while its cached data was being written; it is still mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the drive was still taking its cached data when the time allowed ran out; it is still mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is frozen (fsfreeze), and unmounted so it would stay frozen with no mount to thaw it from; thaw it first (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an external volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its cached data could not be written out (%1); it is still mounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the unmount failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TerminationError</name>
    <message>
        <source>Failed to terminate process</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to force terminate process</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateAlerts</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A new version of Tovrin is available!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin %1 is now available—you have %2. Would you like to download it now?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re up to date!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin %1 is currently the newest version available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Error!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin could not read the update feed. Check your connection and try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update checks are off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No update feed is set. To check for new releases, put the feed&apos;s address under UpdateFeedURL in %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin is updated with the rest of the system, by your package manager.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VolumeEjectionController</name>
    <message>
        <source>%1 (user %2, needs the administrator password)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it could not be released</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not released: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VolumeMenuItem</name>
    <message>
        <source>Not released: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing cached data...</source>
        <translation>Writing cached data…</translation>
    </message>
    <message>
        <source>Ejecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting...</source>
        <translation>Waiting…</translation>
    </message>
    <message>
        <source>Backing Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>Holders Unknown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for backup to finish...</source>
        <translation>Waiting for backup to finish…</translation>
    </message>
    <message>
        <source>Cancel Wait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Machine backup in progress</source>
        <translation>%2 is backing up</translation>
    </message>
    <message>
        <source>Stop Backup &amp; Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wait &amp; Auto-Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force Eject (may corrupt backup)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blocking processes:</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>...and %n more</source>
        <translation>
            <numerusform>…and %n more</numerusform>
            <numerusform>…and %n more</numerusform>
        </translation>
    </message>
    <message>
        <source>Others may be hidden: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock &amp; Eject</source>
        <translation>Quit Holders &amp; Eject</translation>
    </message>
    <message>
        <source>Could not check what holds it:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Held by the system:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release it with: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Responding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write error: data may be lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>writing cached data, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>writing cached data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ejecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>waiting for the backup to finish</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>write error, data may be lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not responding</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>backing up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>blocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not known what holds it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>a volume&apos;s name and its state in words</comment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VolumeMenuView</name>
    <message>
        <source>No external volumes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tovrin::DrivesWindow</name>
    <message>
        <source>&amp;Tovrin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Power Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin: external volumes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>External volumes and what holds them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME shows no tray icons by itself, so Tovrin&apos;s menu is in this window. For its icon in the top bar, install and turn on the AppIndicator extension (the package gnome-shell-extension-appindicator), then log in again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop shows no tray icons, so Tovrin&apos;s menu is in this window. For its icon, add a tray (status notifier) to the panel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1, used by %n program(s)</source>
        <translation>
            <numerusform>%1, used by %n program</numerusform>
            <numerusform>%1, used by %n programs</numerusform>
        </translation>
    </message>
    <message>
        <source>Mounted at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eject it first: a drive is powered off once all its volumes are ejected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A program&apos;s commands are on its row&apos;s menu (right click).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Powering off…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ejected, not powered off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ejected; whether the drive is off is not known</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ejected, can be powered off</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Ejected; %n other volume(s) of its drive still mounted</source>
        <translation>
            <numerusform>Ejected; %n other volume of its drive still mounted</numerusform>
            <numerusform>Ejected; %n other volumes of its drive still mounted</numerusform>
        </translation>
    </message>
    <message>
        <source>Ejected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On the drive %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The drive is being powered off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether the drive can be powered off is not known: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Eject the drive&apos;s other volumes first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This drive cannot be powered off. It can be unplugged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a volume to eject it, open it or power its drive off.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tovrin::NotificationManager</name>
    <message>
        <source>Volume Ejected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was safely ejected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could Not Eject %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ejecting %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Processes Blocking Ejection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is being used by: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin will eject %1 when the Time Machine backup finishes.</source>
        <translation>Tovrin will eject %1 when %2 finishes its backup.</translation>
    </message>
    <message>
        <source>Data that was still waiting to be written to it is lost. Check the drive (fsck) before using it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No data was waiting to be written to it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether data was still waiting to be written to it is not known.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Programs that had files open on it: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program had files open on it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was removed without being ejected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was removed while the computer was asleep</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its cached data had been written to it before.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether all of its data had been written to it before is not known. Check the drive (fsck) before using it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was swapped while the computer was asleep</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The drive mounted at %1 is not the one that was there before the computer went to sleep.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tovrin::OnboardingView</name>
    <message>
        <source>Welcome to Tovrin</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin Needs Full Disk Access</source>
        <translation>Tovrin Needs to See Open Files</translation>
    </message>
    <message>
        <source>To detect which apps are blocking drive ejection, Tovrin needs Full Disk Access permission.</source>
        <translation>To detect which apps are blocking drive ejection, Tovrin needs permission to see other programs&apos; open files.</translation>
    </message>
    <message>
        <source>Click &quot;Set Up Full Disk Access&quot; below</source>
        <translation>Click &quot;Set Up Permission&quot; below to open the help page</translation>
    </message>
    <message>
        <source>Find Tovrin in the list</source>
        <translation>Install the tovrin-holders service as the help page shows</translation>
    </message>
    <message>
        <source>Toggle the switch to enable access</source>
        <translation>Click &quot;Check Again&quot;</translation>
    </message>
    <message>
        <source>Set Up Full Disk Access</source>
        <translation>Set Up Permission</translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permission granted!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tovrin takes external drives off this computer safely: it ejects them, and when something holds one, it says what and how to let it go. Its icon is in the panel; where the panel shows no icons, open Tovrin from the application menu.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tovrin::TovrinApp</name>
    <message>
        <source>it could not be released</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tovrin::PreferencesView</name>
    <message>
        <source>Tovrin Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch Tovrin at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full Disk Access</source>
        <translation>Open files of other programs</translation>
    </message>
    <message>
        <source>Open System Settings</source>
        <translation>Open Help</translation>
    </message>
    <message>
        <source>Full Disk Access is required to detect which apps are blocking drive ejection.</source>
        <translation>Permission to see other programs&apos; open files is required to detect which apps are blocking drive ejection.</translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>Granted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Granted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>tovrin::SleepGuard</name>
    <message>
        <source>External drives are mounted: their cached data is written to them first</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
